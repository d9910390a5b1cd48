-- Stored procedures of the report store (SQL Server). The embedded engine implements the same
-- procedures in C++ (src/core/db/procedures/). Texts arrive with their apostrophes already
-- doubled by the caller and are stored as given. Text parameters are wider than the columns
-- behind them, so that a text too long for its column fails with "String or binary data would
-- be truncated" instead of being cut short without notice. Columns that the callers read as
-- text or number never come back null. Batches are separated by lines holding only GO.

-- Report ----------------------------------------------------------------------------------

CREATE PROCEDURE usp_getReportPropsFromReportRef
  @ReportRef int
AS
  SET NOCOUNT ON
  SELECT isNull(ReportName, '') AS ReportName,
         isNull(ReportFileNameOld, '') AS ReportFileNameOld,
         isNull(ReportFileNameNew, '') AS ReportFileNameNew,
         ReportStatus,
         isNull(ASPFileNameNew, '') AS ASPFileNameNew
    FROM Report
   WHERE Report_REF = @ReportRef
GO

CREATE PROCEDURE usp_getReportPageInstsRefFromReportRef
  @ReportRef int
AS
  SET NOCOUNT ON
  SELECT ReportPageInstance_REF AS ReportPageInstance_Ref
    FROM ReportPageInstance
   WHERE Report_REF = @ReportRef
   ORDER BY PageReport_REF, ReportPageInstance_REF
GO

CREATE PROCEDURE usp_getReportDefParamPropsFromReportRef
  @ReportRef int
AS
  SET NOCOUNT ON
  SELECT ReportParameterDefinition_REF,
         Report_REF,
         ParameterPassName AS parameterpassname,
         ParameterName AS Parametername,
         isNull(ParameterDefaultValue, '') AS ParameterDefaultValue,
         ParameterValueType,
         ParameterOrder,
         isNull(ParameterPrompt, '') AS ParameterPrompt
    FROM ReportParameterDefinition
   WHERE Report_REF = @ReportRef
   ORDER BY ParameterOrder, ReportParameterDefinition_REF
GO

CREATE PROCEDURE usp_getnextPageInstanceRefFromReportRef
  @ReportRef int
AS
  SET NOCOUNT ON
  SELECT isNull(max(PageReport_REF), 0) AS maxPageReport_Ref
    FROM ReportPageInstance
   WHERE Report_REF = @ReportRef
GO

CREATE PROCEDURE usp_updateReport
  @ReportRef int,
  @ReportName varchar(8000),
  @ReportStatus int,
  @ContextUser varchar(8000)
AS
  SET NOCOUNT ON
  UPDATE Report
     SET ReportName = @ReportName,
         ReportStatus = @ReportStatus,
         ContextUser = @ContextUser,
         UpdatedDateTime = getdate()
   WHERE Report_REF = @ReportRef
GO

-- Report page instance -----------------------------------------------------------------------

CREATE PROCEDURE usp_getReportPageInstanceFromRptPgInstanceRef
  @PageInstanceRef int
AS
  SET NOCOUNT ON
  SELECT Report_REF,
         isNull(PageName, '') AS PageName,
         PageReport_REF,
         PageReportStatus
    FROM ReportPageInstance
   WHERE ReportPageInstance_REF = @PageInstanceRef
GO

CREATE PROCEDURE usp_insertNewPageInstance
  @ReportRef int,
  @PageName varchar(8000),
  @PageReportRef int,
  @ContextUser varchar(8000)
AS
  SET NOCOUNT ON
  INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser, InsertedDateTime)
  VALUES (@ReportRef, @PageName, @PageReportRef, 1, @ContextUser, getdate())
  RETURN SCOPE_IDENTITY()
GO

CREATE PROCEDURE usp_updateReportPageInstance
  @ReportPageInstanceRef int,
  @PageName varchar(8000),
  @PageReportRef int,
  @PageReportStatus int,
  @ContextUser varchar(8000)
AS
  SET NOCOUNT ON
  UPDATE ReportPageInstance
     SET PageName = @PageName,
         PageReport_REF = @PageReportRef,
         PageReportStatus = @PageReportStatus,
         ContextUser = @ContextUser,
         UpdatedDateTime = getdate()
   WHERE ReportPageInstance_REF = @ReportPageInstanceRef
GO

-- Report parameters --------------------------------------------------------------------------

CREATE PROCEDURE usp_getReportDefRefsFromReportRef
  @ReportRef int
AS
  SET NOCOUNT ON
  SELECT ReportParameterDefinition_REF,
         ParameterName,
         isNull(ParameterDefaultValue, '') AS ParameterDefaultValue,
         isNull(ParameterPrompt, '') AS ParameterPrompt,
         ParameterValueType
    FROM ReportParameterDefinition
   WHERE Report_REF = @ReportRef
   ORDER BY ParameterOrder, ReportParameterDefinition_REF
GO

CREATE PROCEDURE usp_getReportParameterPropsFromPageInstanceRef
  @PageInstanceRef int
AS
  SET NOCOUNT ON
  SELECT x.ReportParameterDefinition_REF,
         rp.ParameterUserDefined AS rpParameterUserDefined,
         isNull(rp.ParameterName, '') AS rpParametername,
         isNull(rp.ParameterValue, '') AS rpparametervalue,
         isNull(rp.ParameterPrompt, '') AS ParameterPrompt,
         rp.ParameterValueType AS rpparameterValueType,
         rp.ReportParameter_REF AS reportparameter_REF,
         rp.ParameterPublic AS parameterpublic
    FROM ReportPageInstanceParameter x
    JOIN ReportParameter rp ON rp.ReportParameter_REF = x.ReportParameter_REF
   WHERE x.ReportPageInstance_REF = @PageInstanceRef
   ORDER BY x.ReportPageInstanceParameter_REF
GO

CREATE PROCEDURE usp_getReportDefParamPropsFromReportDefRef
  @ParameterDefinitionRef int
AS
  SET NOCOUNT ON
  SELECT ParameterName,
         ParameterPassName,
         isNull(ParameterDefaultValue, '') AS ParameterDefaultValue,
         ParameterValueType,
         ParameterOrder,
         isNull(ParameterPrompt, '') AS ParameterPrompt
    FROM ReportParameterDefinition
   WHERE ReportParameterDefinition_REF = @ParameterDefinitionRef
GO

CREATE PROCEDURE usp_updateReportParameter
  @ParameterRef int,
  @ParameterName varchar(8000),
  @ParameterValue varchar(8000),
  @ParameterPrompt varchar(8000),
  @ParameterUserDefined bit,
  @ParameterValueType int,
  @ParameterContextRef varchar(8000),
  @ParameterPublic bit
AS
  SET NOCOUNT ON
  UPDATE ReportParameter
     SET ParameterName = @ParameterName,
         ParameterValue = @ParameterValue,
         ParameterPrompt = @ParameterPrompt,
         ParameterUserDefined = isNull(@ParameterUserDefined, 0),
         ParameterValueType = isNull(@ParameterValueType, 7),
         ParameterContextRef = @ParameterContextRef,
         ParameterPublic = isNull(@ParameterPublic, 0),
         UpdatedDateTime = getdate()
   WHERE ReportParameter_REF = @ParameterRef
GO

CREATE PROCEDURE usp_insertNewReportParameter
  @ParameterName varchar(8000),
  @ParameterValue varchar(8000),
  @ParameterPrompt varchar(8000),
  @ParameterUserDefined bit,
  @ParameterValueType int,
  @ParameterContextRef varchar(8000),
  @ParameterPublic bit
AS
  SET NOCOUNT ON
  INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined,
                               ParameterValueType, ParameterContextRef, ParameterPublic, UpdatedDateTime)
  VALUES (@ParameterName, @ParameterValue, @ParameterPrompt, isNull(@ParameterUserDefined, 0),
          isNull(@ParameterValueType, 7), @ParameterContextRef, isNull(@ParameterPublic, 0), getdate())
  RETURN SCOPE_IDENTITY()
GO

-- One cross-reference row per page instance and definition: a second save of the same pair
-- points the existing row at the new parameter row.
CREATE PROCEDURE usp_updateXrefReportParamTable
  @ReportPageInstanceRef int,
  @ReportParameterDefRef int,
  @ReportParameterRef int,
  @UserContext varchar(8000)
AS
  SET NOCOUNT ON
  UPDATE ReportPageInstanceParameter
     SET ReportParameter_REF = @ReportParameterRef,
         UserContext = @UserContext
   WHERE ReportPageInstance_REF = @ReportPageInstanceRef
     AND ReportParameterDefinition_REF = @ReportParameterDefRef
  IF @@ROWCOUNT = 0
    INSERT INTO ReportPageInstanceParameter (ReportPageInstance_REF, ReportParameterDefinition_REF,
                                             ReportParameter_REF, UserContext)
    VALUES (@ReportPageInstanceRef, @ReportParameterDefRef, @ReportParameterRef, @UserContext)
GO
