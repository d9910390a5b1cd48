// The report store's procedures on the embedded engine, called the way the report classes
// call them: parameters appended in order, results read by column name, return values read
// from the return-value parameter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/database.hpp"
#include "tools/db_setup.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::db {
namespace {

// The name is taken relative to the sql folder, so callers pass a bare file name such as
// schema.sql.
std::string ReadSql(const char* name) { return quillon::testing::ReadSourceFile(std::string("sql/") + name); }

// Fixes the argument to int32_t before it becomes a Variant, so literals and variables reach
// Append as the same integer type.
Variant I(int32_t v) { return Variant(v); }

// Gives each test its own database file with two reports and two parameter definitions. The tests
// write the generated keys as plain numbers: report 1 is "Members by region", report 2 is "Empty
// report", definition 1 is StartDate and definition 2 is Region. Changing the order of the inserts
// in SetUp therefore breaks assertions in many tests.
class ReportStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process and the process id separates test processes
    // running at the same time. The second test of process 4711 gets quillon_procs_4711_1.db.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quillon_procs_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db");
    // Process ids are reused, so a file left by an aborted run may have this name. Removing a path
    // that does not exist is no error.
    std::filesystem::remove(path_);
    tools::CreateDatabaseFile("Data Source=" + path_.string());
    conn_ = Open("Data Source=" + path_.string());
    // The scripts are read from the source tree and not repeated here, so a column renamed or
    // reordered there shows up in these tests.
    tools::InitSchema(*conn_, ReadSql("schema.sql"), ReadSql("procedures.sql"));
    // ReportFileNameNew is null on purpose: the properties test checks that it is read as empty
    // text. The status of 2 is distinct from the 3 that the update test writes.
    conn_->Execute(
        "INSERT INTO Report (ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameNew, ReportStatus) "
        "VALUES ('Members by region', 'old.rpt', NULL, 'RenderReport.asp', 2)");
    // Report 2 has no definitions and no pages. It shows what the page numbering gives for an
    // empty report and that changes to report 1 stay there.
    conn_->Execute("INSERT INTO Report (ReportName) VALUES ('Empty report')");
    // Definitions of report 1, inserted out of their order.
    conn_->Execute(
        "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, ParameterDefaultValue, "
        "ParameterValueType, ParameterOrder, ParameterPrompt) VALUES (1, 'Joined from', 'StartDate', '01/01/2024', 6, "
        "2, 'From')");
    // This row gets key 2 but has ParameterOrder 1, while StartDate has key 1 and order 2. Sorting
    // by key and sorting by order thus give opposite results. The null default and prompt are read
    // back as empty text.
    conn_->Execute(
        "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, ParameterDefaultValue, "
        "ParameterValueType, ParameterOrder, ParameterPrompt) VALUES (1, 'Region', 'Region', NULL, 3, 1, NULL)");
  }

  // The connection is closed and released and the thread's pool cleared before the files are
  // deleted, so the removal comes last.
  void TearDown() override {
    conn_->Close();
    conn_.reset();
    ClearThreadPool();
    std::filesystem::remove(path_);
    // SQLite keeps these two files beside a database in WAL mode. They may already be gone, which
    // remove accepts.
    for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(path_.string() + companion);
  }

  // Keeps the order and letter case of the result, so comparing the returned list checks both
  // along with the names. The current row is not moved.
  static std::vector<std::string> Columns(Result& r) {
    std::vector<std::string> names;
    for (int i = 0; i < r.FieldCount(); ++i) names.push_back(r.FieldName(i));
    return names;
  }

  // Calls a procedure with one integer input and returns its result.
  std::unique_ptr<Result> Query(const std::string& proc, const std::string& param, int32_t value) {
    // The command ends with this call, while the result it made is handed to the caller and read
    // afterwards.
    Command cmd(proc);
    cmd.Append(param, ParamType::Integer, ParamDirection::Input, 4, I(value));
    return cmd.ExecuteWithResult(*conn_);
  }

  // Inserts a page and gives its new key. The page number travels as PageReportRef: it is a number
  // chosen by the caller within the report, not the key of a row.
  int32_t InsertPage(int32_t report, const std::string& name, int32_t pageNo, const std::string& context) {
    Command cmd("usp_insertNewPageInstance");
    cmd.Append("ReturnID", ParamType::Integer, ParamDirection::ReturnValue, 4)
        .Append("ReportRef", ParamType::Integer, ParamDirection::Input, 4, I(report))
        .Append("PageName", ParamType::VarChar, ParamDirection::Input, 255, Variant(name))
        .Append("PageReportRef", ParamType::Integer, ParamDirection::Input, 4, I(pageNo))
        .Append("ContextUser", ParamType::VarChar, ParamDirection::Input, 255, Variant(context));
    // The return value is filled in by the execution, so it can be read only after this line.
    cmd.Execute(*conn_);
    return cmd.Value("ReturnID").ToLong();
  }

  // The seven value parameters of the parameter update and insert.
  static void AppendValues(Command& cmd, const std::string& name, const std::string& value, bool userDefined,
                           int32_t type, bool isPublic) {
    // Appends behind whatever the caller has already added: the return value for an insert, the
    // parameter's key for an update. The prompt is derived from the name, so "Region" is saved
    // with the prompt "Region?", and the context is fixed to jsmith.
    cmd.Append("ParameterName", ParamType::VarChar, ParamDirection::Input, 255, Variant(name))
        .Append("ParameterValue", ParamType::VarChar, ParamDirection::Input, 255, Variant(value))
        .Append("ParameterPrompt", ParamType::VarChar, ParamDirection::Input, 255, Variant(name + "?"))
        .Append("ParameterUserDefined", ParamType::Boolean, ParamDirection::Input, 0, Variant(userDefined))
        .Append("ParameterValueType", ParamType::Integer, ParamDirection::Input, 4, I(type))
        .Append("ParameterContextRef", ParamType::VarChar, ParamDirection::Input, 255, Variant("jsmith"))
        .Append("ParameterPublic", ParamType::Boolean, ParamDirection::Input, 0, Variant(isPublic));
  }

  // The new row belongs to no page yet; Xref has to link the returned key to a page and a
  // definition before the page's getter shows it.
  int32_t InsertParameter(const std::string& name, const std::string& value, bool userDefined, int32_t type,
                          bool isPublic) {
    Command cmd("usp_insertNewReportParameter");
    cmd.Append("ReturnParamID", ParamType::Integer, ParamDirection::ReturnValue, 4);
    AppendValues(cmd, name, value, userDefined, type, isPublic);
    cmd.Execute(*conn_);
    return cmd.Value("ReturnParamID").ToLong();
  }

  // Links a saved parameter to a page for one definition. A second call with the same page and
  // definition replaces the linked parameter. The three keys have the same type, so swapped
  // arguments still compile.
  void Xref(int32_t page, int32_t def, int32_t param) {
    Command cmd("usp_updateXrefReportParamTable");
    cmd.Append("ReportPageInstanceRef", ParamType::Integer, ParamDirection::Input, 4, I(page))
        .Append("ReportParameterDefRef", ParamType::Integer, ParamDirection::Input, 4, I(def))
        .Append("ReportParameterRef", ParamType::Integer, ParamDirection::Input, 4, I(param))
        .Append("UserContext", ParamType::VarChar, ParamDirection::Input, 255, Variant("jsmith"));
    cmd.Execute(*conn_);
  }

  std::filesystem::path path_;
  std::unique_ptr<Connection> conn_;
};

// Compares the full column list of each getter, so a missing, added, reordered or differently
// spelled column fails.
TEST_F(ReportStore, GettersYieldTheColumnsTheReportClassesRead) {
  struct Case {
    const char* proc;
    const char* param;
    std::vector<std::string> columns;
  };
  // The spelling differs between procedures and is part of the expectation: one getter yields
  // "Parametername" and "parameterpassname", another "ParameterName" and "ParameterPassName".
  const Case cases[] = {
      {"usp_getReportPropsFromReportRef",
       "ReportRef",
       {"ReportName", "ReportFileNameOld", "ReportFileNameNew", "ReportStatus", "ASPFileNameNew"}},
      {"usp_getReportPageInstsRefFromReportRef", "ReportRef", {"ReportPageInstance_Ref"}},
      {"usp_getReportDefParamPropsFromReportRef",
       "ReportRef",
       {"ReportParameterDefinition_REF", "Report_REF", "parameterpassname", "Parametername", "ParameterDefaultValue",
        "ParameterValueType", "ParameterOrder", "ParameterPrompt"}},
      {"usp_getnextPageInstanceRefFromReportRef", "ReportRef", {"maxPageReport_Ref"}},
      {"usp_getReportPageInstanceFromRptPgInstanceRef",
       "PageInstanceRef",
       {"Report_REF", "PageName", "PageReport_REF", "PageReportStatus"}},
      {"usp_getReportDefRefsFromReportRef",
       "ReportRef",
       {"ReportParameterDefinition_REF", "ParameterName", "ParameterDefaultValue", "ParameterPrompt",
        "ParameterValueType"}},
      {"usp_getReportParameterPropsFromPageInstanceRef",
       "PageInstanceRef",
       {"ReportParameterDefinition_REF", "rpParameterUserDefined", "rpParametername", "rpparametervalue",
        "ParameterPrompt", "rpparameterValueType", "reportparameter_REF", "parameterpublic"}},
      {"usp_getReportDefParamPropsFromReportDefRef",
       "ParameterDefinitionRef",
       {"ParameterName", "ParameterPassName", "ParameterDefaultValue", "ParameterValueType", "ParameterOrder",
        "ParameterPrompt"}},
  };
  // Key 1 exists as a report and as a definition, but no page has been inserted. The getters that
  // take a page instance are thus checked on an empty result, which must still describe its
  // columns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc);
    auto r = Query(c.proc, c.param, 1);
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Columns(*r), c.columns);
    r->Close();
  }
}

TEST_F(ReportStore, ReportPropertiesComeBackWithoutNulls) {
  auto r = Query("usp_getReportPropsFromReportRef", "ReportRef", 1);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("ReportName").ToString(), "Members by region");
  EXPECT_EQ(r->Field("ReportFileNameOld").ToString(), "old.rpt");
  EXPECT_EQ(r->Field("ReportFileNameNew").type(), VarType::String);  // stored null, read as text
  EXPECT_EQ(r->Field("ReportFileNameNew").ToString(), "");
  EXPECT_EQ(r->Field("ReportStatus").ToLong(), 2);
  EXPECT_EQ(r->Field("ASPFileNameNew").ToString(), "RenderReport.asp");
  // One step past the first row must reach the end: a report's key yields a single row.
  r->MoveNext();
  EXPECT_TRUE(r->Eof());
  r->Close();

  // An unknown key gives an empty result and not an error, so callers have to test Eof before
  // reading fields.
  EXPECT_TRUE(Query("usp_getReportPropsFromReportRef", "ReportRef", 99)->Eof());
}

// Checks the two listing procedures for order, then the one that fetches a single definition by
// its key.
TEST_F(ReportStore, DefinitionsComeInParameterOrder) {
  auto r = Query("usp_getReportDefParamPropsFromReportRef", "ReportRef", 1);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("Parametername").ToString(), "Region");
  EXPECT_EQ(r->Field("ParameterDefaultValue").ToString(), "");
  EXPECT_EQ(r->Field("ParameterPrompt").ToString(), "");
  // Region comes first although its key is 2, which shows that ParameterOrder and not the key or
  // the insert order decides.
  EXPECT_EQ(r->Field("ReportParameterDefinition_REF").ToLong(), 2);
  r->MoveNext();
  EXPECT_EQ(r->Field("parameterpassname").ToString(), "StartDate");
  EXPECT_EQ(r->Field("ParameterValueType").ToLong(), 6);
  EXPECT_EQ(r->Field("ParameterOrder").ToLong(), 2);
  EXPECT_EQ(r->Field("Report_REF").ToLong(), 1);
  r->MoveNext();
  EXPECT_TRUE(r->Eof());

  r = Query("usp_getReportDefRefsFromReportRef", "ReportRef", 1);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("ParameterName").ToString(), "Region");
  r->MoveNext();
  EXPECT_EQ(r->Field("ParameterDefaultValue").ToString(), "01/01/2024");
  EXPECT_EQ(r->Field("ParameterPrompt").ToString(), "From");

  // Here 1 is the definition's own key and not the report's, so the row is StartDate, the one
  // listed second above.
  r = Query("usp_getReportDefParamPropsFromReportDefRef", "ParameterDefinitionRef", 1);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("ParameterPassName").ToString(), "StartDate");
  EXPECT_EQ(r->Field("ParameterOrder").ToLong(), 2);
  EXPECT_TRUE(Query("usp_getReportDefParamPropsFromReportDefRef", "ParameterDefinitionRef", 42)->Eof());
}

// Follows pages from an empty report through two inserts to an update. The procedure with "next"
// in its name yields the highest page number in use, or 0 when there is none.
TEST_F(ReportStore, PageInstancesAreNumberedInsertedAndUpdated) {
  // The checks inside are EXPECT, as the fatal ASSERT forms can be used only in functions
  // returning void.
  auto next = [&](int32_t report) {
    auto r = Query("usp_getnextPageInstanceRefFromReportRef", "ReportRef", report);
    EXPECT_FALSE(r->Eof());
    Variant v = r->Field("maxPageReport_Ref");
    EXPECT_FALSE(v.IsNull());  // a report without pages gives 0, not null
    return v.ToLong();
  };
  EXPECT_EQ(next(1), 0);

  // The pages get the numbers 4 and 2, so the order by page number is the reverse of the order of
  // insertion. The doubled apostrophe is ordinary text here, and both characters are expected
  // back.
  int32_t first = InsertPage(1, "O''Brien's page", 4, "jsmith");
  int32_t second = InsertPage(1, "Second", 2, "jsmith");
  EXPECT_GT(first, 0);
  // Keys follow one another because this test is the only writer to a fresh file.
  EXPECT_EQ(second, first + 1);
  // 4 is the highest of 4 and 2. A count of the pages or the number of the latest insert would
  // both give 2.
  EXPECT_EQ(next(1), 4);
  EXPECT_EQ(next(2), 0);

  auto r = Query("usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef", first);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("Report_REF").ToLong(), 1);
  EXPECT_EQ(r->Field("PageName").ToString(), "O''Brien's page");  // stored as given
  EXPECT_EQ(r->Field("PageReport_REF").ToLong(), 4);
  EXPECT_EQ(r->Field("PageReportStatus").ToLong(), 1);  // new instances start active
  r->Close();

  // Instances of a report come in page-number order.
  r = Query("usp_getReportPageInstsRefFromReportRef", "ReportRef", 1);
  ASSERT_FALSE(r->Eof());
  // The second page has number 2 and the first has number 4, so the later insert is listed first.
  EXPECT_EQ(r->Field("ReportPageInstance_Ref").ToLong(), second);
  r->MoveNext();
  EXPECT_EQ(r->Field("ReportPageInstance_Ref").ToLong(), first);
  r->MoveNext();
  EXPECT_TRUE(r->Eof());

  // The row is found by its instance key; name, number, status and user are all given new values,
  // so one that was ignored would show below.
  Command update("usp_updateReportPageInstance");
  update.Append("ReportPageInstanceRef", ParamType::Integer, ParamDirection::Input, 4, I(first))
      .Append("PageName", ParamType::VarChar, ParamDirection::Input, 255, Variant("Renamed"))
      .Append("PageReportRef", ParamType::Integer, ParamDirection::Input, 4, I(7))
      .Append("PageReportStatus", ParamType::Integer, ParamDirection::Input, 4, I(2))
      .Append("ContextUser", ParamType::VarChar, ParamDirection::Input, 255, Variant("mjones"));
  update.Execute(*conn_);
  // Reads the table itself, because the page getter does not yield ContextUser.
  r = conn_->Execute(
      "SELECT PageName, PageReport_REF, PageReportStatus, ContextUser, Report_REF "
      "FROM ReportPageInstance WHERE ReportPageInstance_REF = " +
      std::to_string(first));
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0).ToString(), "Renamed");
  EXPECT_EQ(r->Field(1).ToLong(), 7);
  EXPECT_EQ(r->Field(2).ToLong(), 2);
  EXPECT_EQ(r->Field(3).ToString(), "mjones");
  EXPECT_EQ(r->Field(4).ToLong(), 1);  // the update receives no report reference
}

// The new values all differ from what SetUp stored, and the second report serves as the control
// that the update is limited to the given key.
TEST_F(ReportStore, UpdateReportChangesNameStatusAndUser) {
  Command cmd("usp_updateReport");
  cmd.Append("ReportRef", ParamType::Integer, ParamDirection::Input, 4, I(1))
      .Append("ReportName", ParamType::VarChar, ParamDirection::Input, 255, Variant("O''Brien's report"))
      .Append("ReportStatus", ParamType::Integer, ParamDirection::Input, 4, I(3))
      .Append("ContextUser", ParamType::VarChar, ParamDirection::Input, 255, Variant("Unknown"));
  cmd.Execute(*conn_);
  // The order by key makes the changed report the first row and the untouched one the second,
  // which the reads by position depend on.
  auto r = conn_->Execute("SELECT ReportName, ReportStatus, ContextUser FROM Report ORDER BY Report_REF");
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0).ToString(), "O''Brien's report");
  EXPECT_EQ(r->Field(1).ToLong(), 3);
  EXPECT_EQ(r->Field(2).ToString(), "Unknown");
  r->MoveNext();
  EXPECT_EQ(r->Field(0).ToString(), "Empty report");  // other reports untouched
}

// Saves two parameters for a page, reads them through the page, replaces one link and finally
// updates a parameter in place.
TEST_F(ReportStore, SavedParametersAreInsertedUpdatedAndCrossReferenced) {
  int32_t page = InsertPage(1, "North", 1, "jsmith");
  int32_t p1 = InsertParameter("Region", "North", false, 3, true);
  int32_t p2 = InsertParameter("Joined from", "01/02/2024", true, 6, false);
  EXPECT_EQ(p2, p1 + 1);
  // Definition 2 is Region and definition 1 is the joined date, so the keys run opposite to the
  // order in which the parameters were inserted.
  Xref(page, 2, p1);
  Xref(page, 1, p2);

  auto r = Query("usp_getReportParameterPropsFromPageInstanceRef", "PageInstanceRef", page);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("ReportParameterDefinition_REF").ToLong(), 2);
  EXPECT_FALSE(r->Field("rpParameterUserDefined").ToBool());
  EXPECT_EQ(r->Field("rpParametername").ToString(), "Region");
  EXPECT_EQ(r->Field("rpparametervalue").ToString(), "North");
  // The prompt comes from the saved parameter, where AppendValues stored it. The Region definition
  // itself has a null prompt.
  EXPECT_EQ(r->Field("ParameterPrompt").ToString(), "Region?");
  EXPECT_EQ(r->Field("rpparameterValueType").ToLong(), 3);
  EXPECT_EQ(r->Field("reportparameter_REF").ToLong(), p1);
  EXPECT_TRUE(r->Field("parameterpublic").ToBool());
  r->MoveNext();
  EXPECT_EQ(r->Field("ReportParameterDefinition_REF").ToLong(), 1);
  EXPECT_TRUE(r->Field("rpParameterUserDefined").ToBool());
  EXPECT_FALSE(r->Field("parameterpublic").ToBool());
  r->MoveNext();
  EXPECT_TRUE(r->Eof());
  r->Close();

  // Saving again inserts a new parameter row; the page keeps one row per definition.
  int32_t p3 = InsertParameter("Region", "South", false, 3, true);
  // The page and definition are those already linked to p1, so this call moves the link to p3. The
  // page must still give two rows afterwards: p3 with "South", then the unchanged p2.
  Xref(page, 2, p3);
  r = Query("usp_getReportParameterPropsFromPageInstanceRef", "PageInstanceRef", page);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("reportparameter_REF").ToLong(), p3);
  EXPECT_EQ(r->Field("rpparametervalue").ToString(), "South");
  r->MoveNext();
  EXPECT_EQ(r->Field("reportparameter_REF").ToLong(), p2);
  r->MoveNext();
  EXPECT_TRUE(r->Eof());
  r->Close();

  Command update("usp_updateReportParameter");
  update.Append("ParameterRef", ParamType::Integer, ParamDirection::Input, 4, I(p2));
  // Each of the five values passed differs from what p2 was inserted with: type 6 becomes 2, for
  // example, and both flags are reversed. A column left out of the update would keep its old value
  // and fail below.
  AppendValues(update, "Joined after", "O''Neill", false, 2, true);
  update.Execute(*conn_);
  r = conn_->Execute(
      "SELECT ParameterName, ParameterValue, ParameterUserDefined, ParameterValueType, "
      "ParameterContextRef, ParameterPublic FROM ReportParameter WHERE ReportParameter_REF = " +
      std::to_string(p2));
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0).ToString(), "Joined after");
  EXPECT_EQ(r->Field(1).ToString(), "O''Neill");
  EXPECT_FALSE(r->Field(2).ToBool());
  EXPECT_EQ(r->Field(3).ToLong(), 2);
  EXPECT_EQ(r->Field(4).ToString(), "jsmith");
  EXPECT_TRUE(r->Field(5).ToBool());
}

// A text column comes back as the text it holds, also when that text has the shape of a
// stored datetime.
TEST_F(ReportStore, TextsShapedLikeDatesStayTexts) {
  const std::string stamp = "2024-01-15 00:00:00.000";
  // There is no WHERE, so both definitions get the text and it does not matter which one a getter
  // lists first.
  conn_->Execute("UPDATE ReportParameterDefinition SET ParameterDefaultValue = '" + stamp + "', ParameterPrompt = '" +
                 stamp + "'");
  int32_t page = InsertPage(1, stamp, 1, "u");
  // The inner insert runs first and its key is linked to definition 1. The same text serves as
  // name and value, so both columns are covered.
  Xref(page, 1, InsertParameter(stamp, stamp, false, 2, false));
  // Each case has its own key, since some getters take the fixed key 1 and others the key of the
  // page just inserted.
  struct Case {
    const char* proc;
    const char* param;
    int32_t value;
    std::vector<const char*> columns;
  } cases[] = {
      {"usp_getReportDefRefsFromReportRef", "ReportRef", 1, {"ParameterDefaultValue", "ParameterPrompt"}},
      {"usp_getReportDefParamPropsFromReportRef", "ReportRef", 1, {"ParameterDefaultValue", "ParameterPrompt"}},
      {"usp_getReportDefParamPropsFromReportDefRef",
       "ParameterDefinitionRef",
       1,
       {"ParameterDefaultValue", "ParameterPrompt"}},
      {"usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef", page, {"PageName"}},
      {"usp_getReportParameterPropsFromPageInstanceRef",
       "PageInstanceRef",
       page,
       {"rpParametername", "rpparametervalue"}},
  };
  // Looking at the first row is enough: both definitions hold the text, and the page has a single
  // parameter.
  for (const Case& c : cases) {
    auto r = Query(c.proc, c.param, c.value);
    ASSERT_FALSE(r->Eof()) << c.proc;
    for (const char* column : c.columns) {
      // The type is checked apart from the text, so a value of another type that happens to print
      // the same still fails.
      EXPECT_EQ(r->Field(column).type(), VarType::String) << c.proc << " " << column;
      EXPECT_EQ(r->Field(column).ToString(), stamp) << c.proc << " " << column;
    }
    r->Close();
  }
}

// Arguments are passed as values and never become part of the SQL text.
TEST_F(ReportStore, ArgumentsNeverChangeWhatTheStatementsDo) {
  // Pasted into an INSERT, this text would close the string and the value list, then run a DELETE.
  // As a bound value it must come back character for character.
  const std::string hostile = "x'); DELETE FROM Report; --";
  int32_t page = InsertPage(1, hostile, 1, "a'b");
  auto r = Query("usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef", page);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("PageName").ToString(), hostile);
  r->Close();
  r = conn_->Execute("SELECT count(*) FROM Report");
  // Both reports from SetUp are still there, so the DELETE inside the text was not run.
  EXPECT_EQ(r->Field(0).ToLong(), 2);

  // A text that is no number, where a number is expected, is refused.
  Command cmd("usp_getReportPropsFromReportRef");
  // The parameter is declared Integer but given text that begins with a digit. It must raise an
  // error and not be read as 1, which would find a report.
  cmd.Append("ReportRef", ParamType::Integer, ParamDirection::Input, 4, Variant("1 OR 1=1"));
  EXPECT_THROW(cmd.ExecuteWithResult(*conn_), Error);
}

TEST_F(ReportStore, TextsLongerThanTheColumnAreRefusedNotCut) {
  // 255 characters is the longest name accepted, so this insert has to succeed before the longer
  // ones are tried.
  int32_t page = InsertPage(1, std::string(255, 'n'), 1, "");
  // Reads the stored name afresh on each call. Without a row it gives an empty string, which fails
  // the comparison instead of reading a field that is not there.
  auto pageName = [&] {
    auto r = Query("usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef", page);
    EXPECT_FALSE(r->Eof());
    return r->Eof() ? std::string() : r->Field("PageName").ToString();
  };
  EXPECT_EQ(pageName(), std::string(255, 'n'));

  // One character more, or a doubled apostrophe that carries it past the limit, fails the
  // call and changes nothing.
  const std::string tooLong[] = {std::string(256, 'm'), std::string(254, 'm') + "''"};
  // Both names have 256 characters: 256 letters, or 254 letters and two apostrophes. The pair
  // counts as two characters; taken as one escaped apostrophe it would make 255 and fit.
  for (const std::string& name : tooLong) {
    try {
      InsertPage(1, name, 2, "");
      ADD_FAILURE() << "an insert of " << name.size() << " characters was accepted";
    } catch (const Error& e) {
      // The error must name the parameter with its "@", although the caller appended it without
      // one.
      EXPECT_NE(e.description().find("@PageName"), std::string::npos) << e.description();
    }
    Command update("usp_updateReportPageInstance");
    update.Append("ReportPageInstanceRef", ParamType::Integer, ParamDirection::Input, 4, I(page))
        .Append("PageName", ParamType::VarChar, ParamDirection::Input, 255, Variant(name))
        .Append("PageReportRef", ParamType::Integer, ParamDirection::Input, 4, I(1))
        .Append("PageReportStatus", ParamType::Integer, ParamDirection::Input, 4, I(1))
        .Append("ContextUser", ParamType::VarChar, ParamDirection::Input, 255, Variant("u"));
    // The update has to refuse the same names, so the limit is not a matter of the insert alone.
    EXPECT_THROW(update.Execute(*conn_), Error);
  }
  EXPECT_EQ(pageName(), std::string(255, 'n'));
  // The single row is the 255-character page; neither refused insert left one behind.
  auto r = conn_->Execute("SELECT count(*) FROM ReportPageInstance");
  EXPECT_EQ(r->Field(0).ToLong(), 1);
}

// Covers three ways of binding: a name that matches apart from "@" and letter case, names that
// match nothing, and a parameter left out.
TEST_F(ReportStore, ParametersBindByNameOrElseByPosition) {
  // Names with "@" and in other letter case bind by name.
  Command named("usp_getReportPropsFromReportRef");
  named.Append("@REPORTREF", ParamType::Integer, ParamDirection::Input, 4, I(1));
  auto r = named.ExecuteWithResult(*conn_);
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field("ReportName").ToString(), "Members by region");
  r->Close();

  // Unknown names bind by position among the input parameters, as a server binds them.
  Command positional("usp_insertNewPageInstance");
  // The return value takes no position, so "a" fills the first input. That gives 2 to the report,
  // "By position" to the page name, 9 to the page number and "u" to the user.
  positional.Append("ret", ParamType::Integer, ParamDirection::ReturnValue, 4)
      .Append("a", ParamType::Integer, ParamDirection::Input, 4, I(2))
      .Append("b", ParamType::VarChar, ParamDirection::Input, 255, Variant("By position"))
      .Append("c", ParamType::Integer, ParamDirection::Input, 4, I(9))
      .Append("d", ParamType::VarChar, ParamDirection::Input, 255, Variant("u"));
  positional.Execute(*conn_);
  int32_t id = positional.Value("ret").ToLong();
  r = conn_->Execute(
      "SELECT Report_REF, PageName, PageReport_REF FROM ReportPageInstance WHERE ReportPageInstance_REF = " +
      std::to_string(id));
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0).ToLong(), 2);
  EXPECT_EQ(r->Field(1).ToString(), "By position");
  EXPECT_EQ(r->Field(2).ToLong(), 9);
  r->Close();

  // A parameter that was not supplied at all is named in the error.
  Command missing("usp_updateXrefReportParamTable");
  // Supplies the first input alone. The error is expected to name the next one,
  // ReportParameterDefRef, together with the procedure.
  missing.Append("ReportPageInstanceRef", ParamType::Integer, ParamDirection::Input, 4, I(1));
  try {
    missing.Execute(*conn_);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("@ReportParameterDefRef"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("usp_updateXrefReportParamTable"), std::string::npos) << e.description();
  }
}

TEST_F(ReportStore, ProceduresWithoutReturnGiveZero) {
  Command cmd("usp_updateReport");
  // The return value starts at 77, so reading 0 afterwards proves that the execution wrote it and
  // did not merely leave it alone.
  cmd.Append("RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, I(77))
      .Append("ReportRef", ParamType::Integer, ParamDirection::Input, 4, I(1))
      .Append("ReportName", ParamType::VarChar, ParamDirection::Input, 255, Variant("n"))
      .Append("ReportStatus", ParamType::Integer, ParamDirection::Input, 4, I(1))
      .Append("ContextUser", ParamType::VarChar, ParamDirection::Input, 255, Variant("u"));
  cmd.Execute(*conn_);
  EXPECT_EQ(cmd.Value("RETURN_VALUE").ToLong(), 0);
}

}  // namespace
}  // namespace quillon::db
