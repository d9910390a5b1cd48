-- quillon database schema (SQL Server dialect; the embedded engine runs the same text).
-- Keys are identities; flags are 'Y', 'N' or null; lookups (types, statuses, countries) are
-- rows of lookup grouped by lookup_type. Batches are separated by lines holding only GO.

-- Coded values ---------------------------------------------------------------------------

CREATE TABLE lookup_type (
  lookup_type_ref int IDENTITY(1,1) PRIMARY KEY,
  lookup_type_code varchar(10) NOT NULL,
  lookup_type_desc varchar(100)
)
GO
CREATE INDEX ix_lookup_type_code ON lookup_type (lookup_type_code)
GO

CREATE TABLE lookup (
  lookup_ref int IDENTITY(1,1) PRIMARY KEY,
  lookup_type_ref int NOT NULL,
  lookup_code varchar(20),
  lookup_full_desc varchar(100),
  valid_from datetime,
  valid_to datetime
)
GO
CREATE INDEX ix_lookup_type_ref_code ON lookup (lookup_type_ref, lookup_code)
GO
CREATE INDEX ix_lookup_code ON lookup (lookup_code)
GO

-- Parties --------------------------------------------------------------------------------

CREATE TABLE individual (
  individual_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_status int,
  title varchar(40),
  forenames varchar(100),
  initials varchar(40),
  surname varchar(100),
  honours varchar(100),
  known_as varchar(100),
  salutation varchar(200),
  label_name varchar(200),
  date_of_birth datetime,
  gender char(1),
  comments varchar(2000),
  previous_surname varchar(100),
  overseas char(1),
  exclude_direct_m char(1),
  type int,
  ni_number varchar(20)
)
GO
CREATE INDEX ix_individual_surname ON individual (surname)
GO

CREATE TABLE organisation (
  organisation_ref int IDENTITY(1,1) PRIMARY KEY,
  type int,
  company_name varchar(100),
  trading_as varchar(100),
  label_name varchar(200),
  overseas char(1),
  head_office char(1),
  comments varchar(2000),
  status int,
  exclude_direct_m char(1)
)
GO
CREATE INDEX ix_organisation_company_name ON organisation (company_name)
GO

CREATE TABLE member (
  member_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_ref int,
  organisation_ref int,
  account_name varchar(200),
  invoice_location int,
  receipt_location int,
  joined_date datetime DEFAULT getdate()
)
GO
CREATE INDEX ix_member_individual ON member (individual_ref)
GO
CREATE INDEX ix_member_organisation ON member (organisation_ref)
GO

CREATE TABLE contact (
  contact_ref int IDENTITY(1,1) PRIMARY KEY,
  organisation_ref int NOT NULL,
  individual_ref int NOT NULL,
  job_title varchar(100),
  display_name varchar(200),
  contact_status int,
  type int,
  valid_from datetime,
  valid_to datetime,
  main_contact char(1),
  main_organisation char(1),
  exclude_direct_m char(1),
  rank smallint DEFAULT 0
)
GO
CREATE INDEX ix_contact_organisation ON contact (organisation_ref)
GO
CREATE INDEX ix_contact_individual ON contact (individual_ref)
GO

-- Postal locations and their links ---------------------------------------------------------

CREATE TABLE location (
  location_ref int IDENTITY(1,1) PRIMARY KEY,
  display_name varchar(255),
  building_number varchar(20),
  building_name varchar(100),
  address1 varchar(100),
  address2 varchar(100),
  address3 varchar(100),
  town varchar(100),
  county varchar(100),
  postcode varchar(20),
  country varchar(100),
  country_ref int,
  region1 int,
  region2 smallint
)
GO
CREATE INDEX ix_location_postcode ON location (postcode)
GO

CREATE TABLE individual_loc (
  ind_loc_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_ref int NOT NULL,
  location_ref int NOT NULL,
  differentiator varchar(255),
  type int,
  valid_from datetime DEFAULT getdate(),
  valid_to datetime,
  main_location char(1),
  edit_link smallint DEFAULT 1,
  comments varchar(2000)
)
GO
CREATE INDEX ix_individual_loc_owner ON individual_loc (individual_ref, main_location)
GO
CREATE INDEX ix_individual_loc_location ON individual_loc (location_ref)
GO

CREATE TABLE organisation_loc (
  org_loc_ref int IDENTITY(1,1) PRIMARY KEY,
  organisation_ref int NOT NULL,
  location_ref int NOT NULL,
  differentiator varchar(255),
  type int,
  valid_from datetime DEFAULT getdate(),
  valid_to datetime,
  main_location char(1),
  edit_link smallint DEFAULT 1,
  comments varchar(2000)
)
GO
CREATE INDEX ix_organisation_loc_owner ON organisation_loc (organisation_ref, main_location)
GO
CREATE INDEX ix_organisation_loc_location ON organisation_loc (location_ref)
GO

CREATE TABLE contact_loc (
  cont_loc_ref int IDENTITY(1,1) PRIMARY KEY,
  contact_ref int NOT NULL,
  location_ref int NOT NULL,
  differentiator varchar(255),
  type int,
  valid_from datetime DEFAULT getdate(),
  valid_to datetime,
  main_location char(1),
  edit_link smallint DEFAULT 1,
  comments varchar(2000)
)
GO
CREATE INDEX ix_contact_loc_owner ON contact_loc (contact_ref, main_location)
GO
CREATE INDEX ix_contact_loc_location ON contact_loc (location_ref)
GO

-- Telephone numbers and e-mail addresses ----------------------------------------------------

CREATE TABLE telephone (
  telephone_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_ref int,
  organisation_ref int,
  Contact_Ref int,
  type int,
  std_code varchar(20),
  number varchar(40),
  extension varchar(20),
  main_number char(1),
  comments varchar(2000),
  valid_from datetime,
  valid_to datetime
)
GO
CREATE INDEX ix_telephone_individual ON telephone (individual_ref)
GO
CREATE INDEX ix_telephone_organisation ON telephone (organisation_ref)
GO
CREATE INDEX ix_telephone_contact ON telephone (Contact_Ref)
GO

CREATE TABLE email (
  email_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_ref int,
  organisation_ref int,
  contact_ref int,
  type int,
  email_address varchar(200),
  main_email char(1),
  valid_from datetime DEFAULT getdate(),
  valid_to datetime
)
GO
CREATE INDEX ix_email_individual ON email (individual_ref)
GO
CREATE INDEX ix_email_organisation ON email (organisation_ref)
GO
-- The duplicate search before a new member is recorded looks members up by address.
CREATE INDEX ix_email_address ON email (email_address)
GO

-- Site configuration ------------------------------------------------------------------------

CREATE TABLE app_profile (
  app_profile_ref int IDENTITY(1,1) PRIMARY KEY,
  section varchar(50) NOT NULL,
  entry varchar(50) NOT NULL,
  value varchar(255)
)
GO
CREATE INDEX ix_app_profile_entry ON app_profile (section, entry)
GO

CREATE TABLE web_text (
  web_text_ref int IDENTITY(1,1) PRIMARY KEY,
  web_text_area varchar(50) NOT NULL,
  web_text_label varchar(100) NOT NULL,
  text_id int NOT NULL DEFAULT 1,
  web_text varchar(4000)
)
GO
CREATE INDEX ix_web_text_key ON web_text (web_text_area, web_text_label, text_id)
GO

CREATE TABLE web_config (
  web_config_ref int IDENTITY(1,1) PRIMARY KEY,
  global_config varchar(100) NOT NULL,
  setting varchar(1000)
)
GO
CREATE INDEX ix_web_config_name ON web_config (global_config)
GO

-- Mail merge --------------------------------------------------------------------------------

CREATE TABLE web_mailmerge (
  web_mailmerge_ref int IDENTITY(1,1) PRIMARY KEY,
  merge_field varchar(100) NOT NULL,
  merge_description varchar(200),
  merge_sql varchar(4000)
)
GO

CREATE TABLE web_mailmerge_permission (
  web_mailmerge_permission_ref int IDENTITY(1,1) PRIMARY KEY,
  web_mailmerge_ref int NOT NULL,
  web_mailmerge_group_ref int NOT NULL
)
GO
CREATE INDEX ix_web_mailmerge_permission_group ON web_mailmerge_permission (web_mailmerge_group_ref, web_mailmerge_ref)
GO

-- Form tamper protection --------------------------------------------------------------------
-- Every rendered form adds rows here, so these tables carry only the indexes the check reads
-- through (by FormGuid). The purge of old forms compares DATEDIFF over InsertedDateTime, which
-- no index on that column can serve, so none is kept: it would be written with every form.

CREATE TABLE FormValidator (
  FormValidator_ref int IDENTITY(1,1) PRIMARY KEY,
  FormGuid varchar(50) NOT NULL,
  Securita int NOT NULL DEFAULT 0,
  InsertedDateTime datetime NOT NULL DEFAULT getdate()
)
GO
CREATE INDEX ix_FormValidator_guid ON FormValidator (FormGuid, Securita)
GO

CREATE TABLE FormValidatorData (
  FormValidatorData_ref int IDENTITY(1,1) PRIMARY KEY,
  FormGuid varchar(50) NOT NULL,
  Name varchar(255) NOT NULL,
  Value varchar(8000),
  InsertedDateTime datetime NOT NULL DEFAULT getdate()
)
GO
CREATE INDEX ix_FormValidatorData_guid ON FormValidatorData (FormGuid, Name)
GO

-- Continuing professional development ------------------------------------------------------

CREATE TABLE cpd_programme (
  programme_ref int IDENTITY(1,1) PRIMARY KEY,
  description varchar(255) NOT NULL,
  unit int
)
GO

CREATE TABLE cpd_grade (
  grade_ref int IDENTITY(1,1) PRIMARY KEY,
  grade_lookup_ref int,
  programme_ref int
)
GO

CREATE TABLE cpd_period (
  period_ref int IDENTITY(1,1) PRIMARY KEY,
  programme_ref int,
  description varchar(255) NOT NULL
)
GO

CREATE TABLE cpd_course (
  course_ref int IDENTITY(1,1) PRIMARY KEY,
  description varchar(255) NOT NULL
)
GO

CREATE TABLE cpd_object (
  object_ref int IDENTITY(1,1) PRIMARY KEY,
  description varchar(255) NOT NULL
)
GO

CREATE TABLE ind_programme (
  ind_prog_ref int IDENTITY(1,1) PRIMARY KEY,
  individual_ref int NOT NULL,
  programme_ref int NOT NULL,
  value int,
  start_date datetime,
  end_date datetime,
  status int,
  grade_ref int
)
GO
CREATE INDEX ix_ind_programme_individual ON ind_programme (individual_ref)
GO

CREATE TABLE ind_period (
  ind_period_ref int IDENTITY(1,1) PRIMARY KEY,
  ind_prog_ref int NOT NULL,
  period_ref int NOT NULL,
  value int,
  start_date datetime,
  end_date datetime,
  grade_ref int
)
GO
CREATE INDEX ix_ind_period_programme ON ind_period (ind_prog_ref)
GO

CREATE TABLE ind_cpd (
  ind_cpd_ref int IDENTITY(1,1) PRIMARY KEY,
  ind_period_ref int NOT NULL,
  course_ref int NOT NULL,
  value int,
  detail varchar(2000),
  start_date datetime,
  end_date datetime
)
GO
CREATE INDEX ix_ind_cpd_period ON ind_cpd (ind_period_ref)
GO

CREATE TABLE cpd_source (
  source_ref int IDENTITY(1,1) PRIMARY KEY,
  ind_cpd_ref int NOT NULL,
  object_ref int NOT NULL
)
GO
CREATE INDEX ix_cpd_source_activity ON cpd_source (ind_cpd_ref)
GO

-- Report store (reached only through the usp_ procedures) -----------------------------------

CREATE TABLE Report (
  Report_REF int IDENTITY(1,1) PRIMARY KEY,
  ReportName varchar(255) NOT NULL,
  ReportFileNameOld varchar(255),
  ReportFileNameNew varchar(255),
  ASPFileNameNew varchar(255),
  ReportStatus int NOT NULL DEFAULT 1,
  ContextUser varchar(255),
  UpdatedDateTime datetime DEFAULT getdate()
)
GO

CREATE TABLE ReportParameterDefinition (
  ReportParameterDefinition_REF int IDENTITY(1,1) PRIMARY KEY,
  Report_REF int NOT NULL,
  ParameterName varchar(255) NOT NULL,
  ParameterPassName varchar(255) NOT NULL,
  ParameterDefaultValue varchar(255),
  ParameterValueType int NOT NULL DEFAULT 3,
  ParameterOrder smallint NOT NULL DEFAULT 0,
  ParameterPrompt varchar(255)
)
GO
CREATE INDEX ix_ReportParameterDefinition_report ON ReportParameterDefinition (Report_REF, ParameterOrder)
GO

CREATE TABLE ReportPageInstance (
  ReportPageInstance_REF int IDENTITY(1,1) PRIMARY KEY,
  Report_REF int NOT NULL,
  PageName varchar(255),
  PageReport_REF int NOT NULL DEFAULT 0,
  PageReportStatus int NOT NULL DEFAULT 1,
  ContextUser varchar(255),
  InsertedDateTime datetime DEFAULT getdate(),
  UpdatedDateTime datetime
)
GO
CREATE INDEX ix_ReportPageInstance_report ON ReportPageInstance (Report_REF, PageReport_REF)
GO

CREATE TABLE ReportParameter (
  ReportParameter_REF int IDENTITY(1,1) PRIMARY KEY,
  ParameterName varchar(255),
  ParameterValue varchar(255),
  ParameterPrompt varchar(255),
  ParameterUserDefined bit NOT NULL DEFAULT 0,
  ParameterValueType int NOT NULL DEFAULT 7,
  ParameterContextRef varchar(255),
  ParameterPublic bit NOT NULL DEFAULT 0,
  UpdatedDateTime datetime DEFAULT getdate()
)
GO

CREATE TABLE ReportPageInstanceParameter (
  ReportPageInstanceParameter_REF int IDENTITY(1,1) PRIMARY KEY,
  ReportPageInstance_REF int NOT NULL,
  ReportParameterDefinition_REF int NOT NULL,
  ReportParameter_REF int NOT NULL,
  UserContext varchar(255)
)
GO
CREATE INDEX ix_ReportPageInstanceParameter_page ON ReportPageInstanceParameter (ReportPageInstance_REF, ReportParameterDefinition_REF)
GO
