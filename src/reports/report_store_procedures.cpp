// The report store's stored procedures for the embedded engine. Each one does what its T-SQL
// twin in sql/procedures.sql does: the same parameters in the same order, the same result
// columns under the same names, the same return values.
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite/embedded_procedures.hpp"
#include "reports/procedure_support.hpp"

namespace quillon::db::procedures {
namespace {

constexpr size_t kText = 255;  // every text column behind a parameter is varchar(255)

using ResultPtr = std::unique_ptr<Result>;

// Registers a procedure under `name`; its body reads the parameters through Arguments, which
// name the procedure in their errors.
struct Procedure {
  using Body = ResultPtr (*)(Connection& c, Arguments& a, bool wantResult);
  // Registration is a side effect of constructing the constants below, so defining one is enough
  // to make its procedure callable. The body is a plain function pointer, which means the lambdas
  // passed here cannot capture anything.
  Procedure(const char* name, Body body) {
    // The name is captured as a pointer, not copied, so it must outlive the registration; the
    // string literals used below do.
    RegisterEmbeddedProcedure(name, [name, body](Connection& c, std::vector<Parameter>& p, bool wantResult) {
      Arguments a(name, p);
      return body(c, a, wantResult);
    });
  }
};

// --- Report ---------------------------------------------------------------------------------

const Procedure kGetReportProps(
    "usp_getReportPropsFromReportRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      // Int yields SQL text ready to be joined into the statement, and its number is the
      // parameter's position counted from 0. A null argument becomes the word NULL, and since a
      // comparison with NULL is not true in SQL, the query then finds no rows.
      std::string sql =
          "SELECT ReportName AS ReportName, ReportFileNameOld AS ReportFileNameOld, "
          "ReportFileNameNew AS ReportFileNameNew, ReportStatus, "
          "ASPFileNameNew AS ASPFileNameNew FROM Report WHERE Report_REF = " +
          a.Int("ReportRef", 0);
      a.SetReturnValue(0);
      return Select(c, sql, wantResult, {"ReportName", "ReportFileNameOld", "ReportFileNameNew", "ASPFileNameNew"});
    });

// Pages come in page number order; the instance reference breaks ties, so pages that share a
// number keep a steady order.
const Procedure kGetPageInsts(
    "usp_getReportPageInstsRefFromReportRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      std::string sql =
          "SELECT ReportPageInstance_REF AS ReportPageInstance_Ref FROM ReportPageInstance WHERE Report_REF = " +
          a.Int("ReportRef", 0) + " ORDER BY PageReport_REF, ReportPageInstance_REF";
      a.SetReturnValue(0);
      return Select(c, sql, wantResult);
    });

// Lists full definitions in the same order as usp_getReportDefRefsFromReportRef, so callers of
// either procedure see a report's parameters in one sequence.
const Procedure kGetDefParamPropsFromReport(
    "usp_getReportDefParamPropsFromReportRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      std::string sql =
          "SELECT ReportParameterDefinition_REF, Report_REF, ParameterPassName AS parameterpassname, "
          "ParameterName AS Parametername, ParameterDefaultValue AS ParameterDefaultValue, "
          "ParameterValueType, ParameterOrder, ParameterPrompt AS ParameterPrompt "
          "FROM ReportParameterDefinition WHERE Report_REF = " +
          a.Int("ReportRef", 0) + " ORDER BY ParameterOrder, ReportParameterDefinition_REF";
      a.SetReturnValue(0);
      return Select(c, sql, wantResult, {"ParameterDefaultValue", "ParameterPrompt"});
    });

// The result is the highest page number in use, not the one after it: pages 1, 2 and 5 give 5. An
// aggregate without GROUP BY returns one row even when nothing matches, and its max is then null,
// hence the COALESCE.
const Procedure kGetNextPageInstanceRef(
    "usp_getnextPageInstanceRefFromReportRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      // 0, not null, for a report without pages.
      std::string sql =
          "SELECT COALESCE(max(PageReport_REF), 0) AS maxPageReport_Ref FROM ReportPageInstance WHERE Report_REF = " +
          a.Int("ReportRef", 0);
      a.SetReturnValue(0);
      return Select(c, sql, wantResult);
    });

// The positions follow the procedure's parameter list, not the SQL text, so the reference is
// number 0 although it is used last. A reference that matches no report changes nothing and still
// returns 0.
const Procedure kUpdateReport("usp_updateReport", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
  c.Execute("UPDATE Report SET ReportName = " + a.Text("ReportName", 1, kText) +
            ", ReportStatus = " + a.Int("ReportStatus", 2) + ", ContextUser = " + a.Text("ContextUser", 3, kText) +
            ", UpdatedDateTime = getdate() WHERE Report_REF = " + a.Int("ReportRef", 0));
  a.SetReturnValue(0);
  return nullptr;
});

// --- Report page instance -------------------------------------------------------------------

const Procedure kGetPageInstance("usp_getReportPageInstanceFromRptPgInstanceRef",
                                 [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
                                   std::string sql =
                                       "SELECT Report_REF, PageName AS PageName, PageReport_REF, PageReportStatus "
                                       "FROM ReportPageInstance WHERE ReportPageInstance_REF = " +
                                       a.Int("PageInstanceRef", 0);
                                   a.SetReturnValue(0);
                                   return Select(c, sql, wantResult, {"PageName"});
                                 });

// The return value is the identity of the new row, which is how the caller learns the reference.
// Only the insertion time is stamped here; the update procedure below sets UpdatedDateTime.
const Procedure kInsertPageInstance(
    "usp_insertNewPageInstance", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      // A new page instance starts active (status 1).
      int32_t id = InsertReturningIdentity(
          c,
          "INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser, "
          "InsertedDateTime) VALUES (" +
              a.Int("ReportRef", 0) + ", " + a.Text("PageName", 1, kText) + ", " + a.Int("PageReportRef", 2) + ", 1, " +
              a.Text("ContextUser", 3, kText) + ", getdate())");
      a.SetReturnValue(id);
      return nullptr;
    });

// Rewrites name, number, status and user together, so a caller has to pass the current value of
// anything it means to keep. Report_REF is not among the columns set, so a page stays with its
// report.
const Procedure kUpdatePageInstance(
    "usp_updateReportPageInstance", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      c.Execute("UPDATE ReportPageInstance SET PageName = " + a.Text("PageName", 1, kText) + ", PageReport_REF = " +
                a.Int("PageReportRef", 2) + ", PageReportStatus = " + a.Int("PageReportStatus", 3) +
                ", ContextUser = " + a.Text("ContextUser", 4, kText) +
                ", UpdatedDateTime = getdate() WHERE ReportPageInstance_REF = " + a.Int("ReportPageInstanceRef", 0));
      a.SetReturnValue(0);
      return nullptr;
    });

// --- Report parameters ----------------------------------------------------------------------

const Procedure kGetDefRefs("usp_getReportDefRefsFromReportRef",
                            [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
                              // Feeds the first pass of LoadReportParameters, which reads these
                              // columns by name. The ORDER BY decides the order in the set of
                              // parameters that have no saved value: by ParameterOrder, then by
                              // reference where two orders are equal.
                              std::string sql =
                                  "SELECT ReportParameterDefinition_REF, ParameterName, "
                                  "ParameterDefaultValue AS ParameterDefaultValue, "
                                  "ParameterPrompt AS ParameterPrompt, ParameterValueType "
                                  "FROM ReportParameterDefinition WHERE Report_REF = " +
                                  a.Int("ReportRef", 0) + " ORDER BY ParameterOrder, ReportParameterDefinition_REF";
                              a.SetReturnValue(0);
                              return Select(c, sql, wantResult, {"ParameterDefaultValue", "ParameterPrompt"});
                            });

// Feeds the second pass of LoadReportParameters. The definition reference comes from the
// cross-reference row and the values from the parameter row; the inner join drops a
// cross-reference whose parameter row is gone. Sorting by the cross-reference's own key keeps
// saved parameters in the order in which they were first linked to the page.
const Procedure kGetParameterProps(
    "usp_getReportParameterPropsFromPageInstanceRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      std::string sql =
          "SELECT x.ReportParameterDefinition_REF, rp.ParameterUserDefined AS rpParameterUserDefined, "
          "rp.ParameterName AS rpParametername, rp.ParameterValue AS rpparametervalue, "
          "rp.ParameterPrompt AS ParameterPrompt, rp.ParameterValueType AS rpparameterValueType, "
          "rp.ReportParameter_REF AS reportparameter_REF, rp.ParameterPublic AS parameterpublic "
          "FROM ReportPageInstanceParameter x JOIN ReportParameter rp ON rp.ReportParameter_REF = "
          "x.ReportParameter_REF "
          "WHERE x.ReportPageInstance_REF = " +
          a.Int("PageInstanceRef", 0) + " ORDER BY x.ReportPageInstanceParameter_REF";
      a.SetReturnValue(0);
      return Select(c, sql, wantResult, {"rpParametername", "rpparametervalue", "ParameterPrompt"});
    });

// Called once for each parameter that privAddParameter builds. An unknown definition gives an
// empty result here, not an error; the caller's RequireRow check deals with that.
const Procedure kGetDefParamPropsFromDef(
    "usp_getReportDefParamPropsFromReportDefRef", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      std::string sql =
          "SELECT ParameterName, ParameterPassName, ParameterDefaultValue AS ParameterDefaultValue, "
          "ParameterValueType, ParameterOrder, ParameterPrompt AS ParameterPrompt "
          "FROM ReportParameterDefinition WHERE ReportParameterDefinition_REF = " +
          a.Int("ParameterDefinitionRef", 0);
      a.SetReturnValue(0);
      return Select(c, sql, wantResult, {"ParameterDefaultValue", "ParameterPrompt"});
    });

// The seven value parameters shared by the parameter update and insert, starting at `first`.
struct ParameterValues {
  // These hold finished SQL literals, not raw values, so they can be joined into a statement as
  // they are. The order must match the initialiser in ReadParameterValues: all are strings, so a
  // swapped pair would compile and land in the wrong columns.
  std::string name, value, prompt, userDefined, valueType, contextRef, isPublic;
};

// The offset lets two parameter lists share one reader. The update has its row reference at 0 and
// passes 1, which puts ParameterPublic at 7; the insert has no reference, passes 0 and finds it at
// 6.
ParameterValues ReadParameterValues(const Arguments& a, size_t first) {
  // Replaces a null argument with a fixed literal. It is applied to the two flags and the type
  // code, while the text values may stay NULL.
  auto orDefault = [](const std::string& literal, const char* fallback) {
    return literal == "NULL" ? std::string(fallback) : literal;
  };
  return {a.Text("ParameterName", first, kText),
          a.Text("ParameterValue", first + 1, kText),
          a.Text("ParameterPrompt", first + 2, kText),
          orDefault(a.Bit("ParameterUserDefined", first + 3), "0"),
          orDefault(a.Int("ParameterValueType", first + 4), "7"),
          a.Text("ParameterContextRef", first + 5, kText),
          orDefault(a.Bit("ParameterPublic", first + 6), "0")};
}

// All value columns are rewritten, so a null flag or type does not keep the old content: the flag
// becomes 0 and the type 7.
const Procedure kUpdateParameter("usp_updateReportParameter",
                                 [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
                                   std::string ref = a.Int("ParameterRef", 0);
                                   ParameterValues v = ReadParameterValues(a, 1);
                                   c.Execute("UPDATE ReportParameter SET ParameterName = " + v.name +
                                             ", ParameterValue = " + v.value + ", ParameterPrompt = " + v.prompt +
                                             ", ParameterUserDefined = " + v.userDefined + ", ParameterValueType = " +
                                             v.valueType + ", ParameterContextRef = " + v.contextRef +
                                             ", ParameterPublic = " + v.isPublic +
                                             ", UpdatedDateTime = getdate() WHERE ReportParameter_REF = " + ref);
                                   a.SetReturnValue(0);
                                   return nullptr;
                                 });

// Returns the new row's identity, which SaveReportParameters stores in the parameter and then
// passes to the cross-reference procedure.
const Procedure kInsertParameter(
    "usp_insertNewReportParameter", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      ParameterValues v = ReadParameterValues(a, 0);
      int32_t id = InsertReturningIdentity(
          c,
          "INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined, "
          "ParameterValueType, ParameterContextRef, ParameterPublic, UpdatedDateTime) VALUES (" +
              v.name + ", " + v.value + ", " + v.prompt + ", " + v.userDefined + ", " + v.valueType + ", " +
              v.contextRef + ", " + v.isPublic + ", getdate())");
      a.SetReturnValue(id);
      return nullptr;
    });

// One cross-reference row per page instance and definition: a second save of the same pair
// points the existing row at the new parameter row.
const Procedure kUpdateXref(
    "usp_updateXrefReportParamTable", [](Connection& c, Arguments& a, bool wantResult) -> ResultPtr {
      // The arguments are turned into literals up front because the existence test and both
      // possible writes share them.
      std::string page = a.Int("ReportPageInstanceRef", 0);
      std::string def = a.Int("ReportParameterDefRef", 1);
      std::string ref = a.Int("ReportParameterRef", 2);
      std::string context = a.Text("UserContext", 3, kText);
      // One condition serves the test and the update, so the row that was found is the row that
      // gets changed. The leading space separates it from the text it is appended to.
      std::string where = " WHERE ReportPageInstance_REF = " + page + " AND ReportParameterDefinition_REF = " + def;
      // Saving page 8 and definition 5 with parameter 31 finds no row and inserts one; a later
      // call with parameter 40 finds it and updates it. A null page or definition could not match
      // through an equals sign, so it goes straight to the insert without a query.
      if (page != "NULL" && def != "NULL" && Exists(c, "SELECT count(*) FROM ReportPageInstanceParameter" + where)) {
        // Updating in place keeps the row's own key, and with it the parameter's position in the
        // next load.
        c.Execute("UPDATE ReportPageInstanceParameter SET ReportParameter_REF = " + ref + ", UserContext = " + context +
                  where);
      } else {
        c.Execute(
            "INSERT INTO ReportPageInstanceParameter (ReportPageInstance_REF, ReportParameterDefinition_REF, "
            "ReportParameter_REF, UserContext) VALUES (" +
            page + ", " + def + ", " + ref + ", " + context + ")");
      }
      a.SetReturnValue(0);
      return nullptr;
    });

}  // namespace
}  // namespace quillon::db::procedures
