// Report store benchmarks, each against a reference in the same process:
//  * LoadReport of a report with 10 page instances of 10 saved parameters each, against the
//    same procedure calls made raw on one connection, reading the same columns (target <= 1.5);
//  * ReportRenderURL cost per parameter, 100 parameters against 10 (linear: target <= 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "ratio_reporter.hpp"
#include "db/database.hpp"
#include "reports/report.hpp"

namespace {

using quillon::Variant;
namespace db = quillon::db;

// A report with `definitions` parameter definitions (every other one a date) and `pages`
// page instances, each with a saved value for every definition when `saved`.
int16_t MakeReport(db::Connection& c, const std::string& name, int definitions, int pages, bool saved) {
  // The report row goes in first, because the definitions and page instances below carry its key.
  c.Execute("INSERT INTO Report (ReportName, ASPFileNameNew, ReportStatus, ContextUser) VALUES ('" + name +
            "', 'RenderReport.asp', 1, 'bench')");
  // The key of the new row is read back as the highest one in the table. This holds only while no
  // other connection inserts reports, which is the case while Fixture fills the database.
  auto r = c.Execute("SELECT max(Report_REF) FROM Report");
  const std::string report = r->Field(0).ToString();
  r->Close();
  std::vector<std::string> defs;
  for (int d = 1; d <= definitions; ++d) {
    // Counting starts at 1, so the even definitions are dates: of ten, numbers 2, 4, 6, 8 and 10
    // get type 6 and a date as default, the odd ones type 3 and a text such as "Value of 3".
    const bool date = d % 2 == 0;
    c.Execute(
        "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, "
        "ParameterDefaultValue, ParameterValueType, ParameterOrder, ParameterPrompt) VALUES (" +
        report + ", 'Parameter " + std::to_string(d) + "', 'P" + std::to_string(d) + "', '" +
        (date ? "05/03/2024" : "Value of " + std::to_string(d)) + "', " + (date ? "6" : "3") + ", " +
        std::to_string(d) + ", 'Prompt')");
    auto id = c.Execute("SELECT max(ReportParameterDefinition_REF) FROM ReportParameterDefinition");
    defs.push_back(id->Field(0).ToString());
    id->Close();
  }
  for (int p = 1; p <= pages; ++p) {
    c.Execute(
        "INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser) "
        "VALUES (" +
        report + ", 'Page " + std::to_string(p) + "', " + std::to_string(p) + ", 1, 'bench')");
    // The two render reports stop here: their page has definitions but no saved values.
    if (!saved) continue;
    auto id = c.Execute("SELECT max(ReportPageInstance_REF) FROM ReportPageInstance");
    const std::string page = id->Field(0).ToString();
    id->Close();
    // Each definition gets a parameter row and a row linking it to this page, so ten pages of ten
    // definitions make 100 of each.
    for (const std::string& def : defs) {
      c.Execute(
          "INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined, "
          "ParameterValueType, ParameterContextRef, ParameterPublic) VALUES ('Saved', 'Saved value', 'Prompt', "
          "0, 3, 'bench', 1)");
      auto pr = c.Execute("SELECT max(ReportParameter_REF) FROM ReportParameter");
      c.Execute(
          "INSERT INTO ReportPageInstanceParameter (ReportPageInstance_REF, ReportParameterDefinition_REF, "
          "ReportParameter_REF, UserContext) VALUES (" +
          page + ", " + def + ", " + pr->Field(0).ToString() + ", 'bench')");
      pr->Close();
    }
  }
  // Callers hold report keys as int16_t, so the key must not exceed 32767.
  return static_cast<int16_t>(std::stoi(report));
}

// Fills the database with the three reports over a connection of its own, closed before any
// benchmark starts. The database member is initialised before the constructor body runs, so its
// connection string is ready there.
struct Fixture {
  quillon::bench::BenchDatabase database{false};
  int16_t loaded = 0, render10 = 0, render100 = 0;
  Fixture() {
    auto c = db::Open(database.ConnectionString());
    loaded = MakeReport(*c, "Ten pages", 10, 10, true);
    render10 = MakeReport(*c, "Ten parameters", 10, 1, false);
    render100 = MakeReport(*c, "A hundred parameters", 100, 1, false);
    c->Close();
  }
};

// Made and removed by main, on the thread the benchmarks run on, while its context lives.
std::unique_ptr<Fixture> gData;
// Dereferences gData unchecked, so it may be called only between the creation and the reset in
// main. The benchmarks run inside that span.
Fixture& Data() { return *gData; }

// Runs a procedure that takes a single integer input. The caller owns the result, and RawLoad
// closes each one before it issues the next query on the connection.
std::unique_ptr<db::Result> Query(db::Connection& c, const char* procedure, const char* param, int32_t value) {
  db::Command cmd(procedure);
  cmd.Append(param, db::ParamType::Integer, db::ParamDirection::Input, 4, Variant(value));
  return cmd.ExecuteWithResult(c);
}

// Fetches the columns of the current row by name and keeps the compiler from dropping the reads,
// so their cost stays in the reference time. It does not move to another row; loops over rows are
// up to the caller.
void Read(const db::Result& r, std::initializer_list<const char*> columns) {
  for (const char* name : columns) benchmark::DoNotOptimize(r.Field(name));
}

// The reference: every procedure call LoadReport makes, with its columns read, on one connection.
void RawLoad(int16_t report) {
  // Opened and closed within every iteration, so the cost of connecting counts towards the
  // reference time.
  auto c = db::Open(quillon::ThreadContext::Current().ConnectionString);
  auto props = Query(*c, "usp_getReportPropsFromReportRef", "ReportRef", report);
  Read(*props, {"ReportName", "ReportFileNameOld", "ReportFileNameNew", "ReportStatus", "ASPFileNameNew"});
  props->Close();
  // The page keys are collected before the pages are queried, so that this result can be closed
  // first and the connection serves one result at a time.
  std::vector<int32_t> pages;
  auto refs = Query(*c, "usp_getReportPageInstsRefFromReportRef", "ReportRef", report);
  for (; !refs->Eof(); refs->MoveNext()) pages.push_back(refs->Field("ReportPageInstance_Ref").ToLong());
  refs->Close();
  for (int32_t page : pages) {
    auto row = Query(*c, "usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef", page);
    Read(*row, {"Report_REF", "PageName", "PageReport_REF", "PageReportStatus"});
    row->Close();
    // Takes keys from both the defaults and the saved values, without removing duplicates, so a
    // definition found in both is looked up twice. A page with ten of each makes 20 lookups plus
    // its 3 other queries; ten such pages and the 3 queries made once per report come to 233
    // calls.
    std::vector<int32_t> defs;
    auto defaults = Query(*c, "usp_getReportDefRefsFromReportRef", "ReportRef", report);
    for (; !defaults->Eof(); defaults->MoveNext()) {
      Read(*defaults, {"ParameterName", "ParameterDefaultValue", "ParameterPrompt", "ParameterValueType"});
      defs.push_back(defaults->Field("ReportParameterDefinition_REF").ToLong());
    }
    defaults->Close();
    auto values = Query(*c, "usp_getReportParameterPropsFromPageInstanceRef", "PageInstanceRef", page);
    for (; !values->Eof(); values->MoveNext()) {
      Read(*values, {"rpParameterUserDefined", "rpParametername", "rpparametervalue", "ParameterPrompt",
                     "rpparameterValueType", "reportparameter_REF", "parameterpublic"});
      defs.push_back(values->Field("ReportParameterDefinition_REF").ToLong());
    }
    values->Close();
    for (int32_t def : defs) {
      auto d = Query(*c, "usp_getReportDefParamPropsFromReportDefRef", "ParameterDefinitionRef", def);
      Read(*d, {"ParameterName", "ParameterPassName", "ParameterDefaultValue", "ParameterValueType", "ParameterOrder",
                "ParameterPrompt"});
      d->Close();
    }
  }
  auto originals = Query(*c, "usp_getReportDefParamPropsFromReportRef", "ReportRef", report);
  for (; !originals->Eof(); originals->MoveNext())
    Read(*originals, {"ReportParameterDefinition_REF", "Report_REF", "parameterpassname", "Parametername",
                      "ParameterDefaultValue", "ParameterValueType", "ParameterOrder", "ParameterPrompt"});
  originals->Close();
  c->Close();
}

// The report key is fetched before the loop, so only RawLoad is timed.
void BM_LoadReport_Raw(benchmark::State& state) {
  const int16_t report = Data().loaded;
  for (auto _ : state) RawLoad(report);
}

// Each iteration loads into a new Report, so nothing from an earlier load is reused, and making
// and destroying the object is part of the time. A wrong page count marks the run as failed;
// RatioReporter leaves failed runs out, so an incomplete load cannot pass for a fast one.
void BM_LoadReport(benchmark::State& state) {
  int16_t report = Data().loaded;
  std::string context = "bench", connection;
  for (auto _ : state) {
    quillon::Report r;
    r.LoadReport(report, context, connection);
    if (r.PageInstanceCount() != 10) state.SkipWithError("the report did not load its ten page instances");
    benchmark::DoNotOptimize(r);
  }
}

// Loads the report once, outside the timed loop, so that the loop measures building the URL and
// not the database work. The page starts as 0 for the setup and is then replaced by the key of
// item 1, which exists because MakeReport gave both render reports one page.
void RenderUrl(benchmark::State& state, int16_t report) {
  quillon::Report r;
  int16_t page = 0;
  std::string none;
  r.SetupReportToRender(report, page, none);
  Variant first(int32_t{1});
  page = r.PageInstanceItem(first)->ReportPageInstanceRef();
  std::string key = "bench key";
  for (auto _ : state) benchmark::DoNotOptimize(r.ReportRenderURL(key, page));
}

// Both sizes share one body and differ only in the report: 10 or 100 definitions on a single page.
void BM_ReportRenderURL_10(benchmark::State& state) { RenderUrl(state, Data().render10); }
void BM_ReportRenderURL_100(benchmark::State& state) { RenderUrl(state, Data().render100); }

// RatioReporter keeps the fastest of the three repetitions. It files times under the plain
// function name, so the strings passed to it in main must match these names exactly.
BENCHMARK(BM_LoadReport_Raw)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LoadReport)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReportRenderURL_10)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_ReportRenderURL_100)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of the arguments. If a filter leaves out one side of a pair,
  // its ratio is printed as "not run".
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  // The sizes given here are parameter counts, not bytes, which turns the ratio into cost per
  // parameter. For example, 60 us for 100 parameters and 5 us for 10 give 0.6 / 0.5 = 1.2.
  reporter.SetBytes("BM_ReportRenderURL_10", 10);
  reporter.SetBytes("BM_ReportRenderURL_100", 100);
  gData = std::make_unique<Fixture>();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reports below need only the times held by the reporter, so the database can go first.
  gData.reset();
  using quillon::bench::Target;
  // Ours over the reference: 6 ms against 5 ms gives 1.20, which meets the target.
  reporter.Report("LoadReport (10 page instances x 10 parameters) / the same procedure calls raw", "BM_LoadReport",
                  "BM_LoadReport_Raw", Target::AtMost(1.5));
  reporter.Report("ReportRenderURL cost per parameter, 100 parameters / 10", "BM_ReportRenderURL_100",
                  "BM_ReportRenderURL_10", Target::AtMost(1.5));
  benchmark::Shutdown();
  return 0;
}
