// CPD statement of 50 periods of 20 activities each: WordDoc.GenerateCPDDocument (queries,
// tables, save) against python-docx building the same document from the same database and
// template (bench/cpd_statement_reference.py, Debian's python3-docx, timed by the script
// itself without the interpreter's start). Target: quillon at least 100 times faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench_database.hpp"
#include "ratio_reporter.hpp"
#include "data/data_helpers.hpp"
#include "documents/word_doc.hpp"

namespace {

using namespace quillon;

// Period p covers the year 2000 + p, so 50 periods fill 2000 to 2049, just what the programme's
// dates below allow. Raising this means moving the programme's end date too.
constexpr int kPeriods = 50;
// Activity a falls on day 1 + a, so a count above 31 would produce a day that no month has.
constexpr int kActivities = 20;

// Builds the data both sides read: 50 periods of 20 activities, 1,000 in all, under one programme.
// The output folder is separate from the database, which both sides share.
struct Statement {
  bench::BenchDatabase db{true};
  std::filesystem::path dir = bench::TempDir();
  int32_t programme = 0;

  Statement() {
    // Runs one insert and returns its new key, which the rows below it then refer to.
    auto one = [](const std::string& sql) { return IdentityOf(InsertAndGetIdentity(sql)); };
    // Taking the lowest reference finds a row that exists without fixing its number here. The demo
    // data must therefore hold a grade, a course and an objective.
    const std::string grade = GetSingleText("SELECT min(grade_ref) FROM cpd_grade");
    const int32_t course = GetSingleValue("SELECT min(course_ref) FROM cpd_course").ToLong();
    const int32_t objective = GetSingleValue("SELECT min(object_ref) FROM cpd_object").ToLong();
    // Copies the member and scheme from what ind_programme already holds, with a new value and
    // dates wide enough for all the periods.
    programme =
        one("INSERT INTO ind_programme (individual_ref, programme_ref, value, start_date, end_date, status, grade_ref) "
            "SELECT individual_ref, programme_ref, 500, '20000101', '20491231', status, grade_ref FROM ind_programme");
    for (int p = 0; p < kPeriods; ++p) {
      const std::string year = std::to_string(2000 + p);
      const int32_t period =
          one("INSERT INTO cpd_period (programme_ref, description) VALUES (1, 'Year " + year + " of the scheme')");
      const int32_t enrolled =
          one("INSERT INTO ind_period (ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) VALUES (" +
              std::to_string(programme) + ", " + std::to_string(period) + ", 20, '" + year + "0101', '" + year +
              "1231', " + grade + ")");
      for (int a = 0; a < kActivities; ++a) {
        char day[16];
        // Writes yyyymmdd: for 2003 and a = 13 the month is 2 and the day 14, giving "20030214".
        // Months wrap after 12 while days keep rising.
        std::snprintf(day, sizeof day, "%s%02d%02d", year.c_str(), 1 + a % 12, 1 + a);
        const int32_t activity =
            one("INSERT INTO ind_cpd (ind_period_ref, course_ref, value, detail, start_date, end_date) VALUES (" +
                std::to_string(enrolled) + ", " + std::to_string(course) + ", " + std::to_string(1 + a % 8) +
                ", 'Activity " + std::to_string(a + 1) + " of " + year + ": reading, a course and notes', '" + day +
                "', '" + day + "')");
        // Every second activity gets an objective, 10 in each period, so the statement has entries
        // both with and without one.
        if (a % 2 == 0)
          ExecuteSql("INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (" + std::to_string(activity) + ", " +
                     std::to_string(objective) + ")");
      }
    }
  }
  // This body runs before the members are destroyed, so the output documents go first and the
  // database after them.
  ~Statement() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Cuts off the "Data Source=" prefix because the Python script is given a plain file path. It
  // relies on the connection string starting with just that text.
  std::string DatabasePath() const { return db.ConnectionString().substr(std::string("Data Source=").size()); }
};

// Made and removed by main: the database goes before the thread's pooled connections do.
Statement* data = nullptr;
// Valid only between the assignment in main and the reset there.
Statement& Data() { return *data; }

std::string Template() { return (bench::SourceDir() / "tests/documents/cpd_template.dotx").string(); }

void BM_Statement_Quillon(benchmark::State& state) {
  Statement& s = Data();
  for (auto _ : state) {
    // A new WordDoc for each iteration puts the whole job in the measured time, and each one
    // writes to the same output path.
    WordDoc doc;
    doc.IndProgrammeRef = s.programme;
    doc.WordTableFormat = 8;
    std::string t = Template(), out = (s.dir / "quillon.docx").string(), cs = s.db.ConnectionString();
    Variant none = Variant::Missing();
    if (!doc.GenerateCPDDocument(t, out, cs, none)) state.SkipWithError(doc.ErrDesc.c_str());
  }
}
BENCHMARK(BM_Statement_Quillon)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);

void BM_Statement_PythonDocx(benchmark::State& state) {
  Statement& s = Data();
  const std::string command = "/usr/bin/python3 " + (bench::SourceDir() / "bench/cpd_statement_reference.py").string() +
                              " " + s.DatabasePath() + " " + std::to_string(s.programme) + " " + Template() + " " +
                              (s.dir / "reference.docx").string();
  for (auto _ : state) {
    // pclose as the deleter waits for the script and closes the pipe at the end of each iteration,
    // also when the loop is left by break.
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(command.c_str(), "r"), pclose);
    double seconds = -1;
    // The pipe is tested first because fscanf needs an open stream. The script must print a
    // positive number; anything else counts as a failed run.
    if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1 || seconds <= 0) {
      state.SkipWithError("the python-docx reference did not run (python3-docx installed?)");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
// Manual time makes the reported figure the one passed to SetIterationTime. A single iteration is
// fixed so that the library does not repeat the script to fill its minimum time.
BENCHMARK(BM_Statement_PythonDocx)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto statement = std::make_unique<Statement>();
  // Must be set before the benchmarks run, since they reach the database only through this
  // pointer.
  data = statement.get();
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.Seconds("BM_Statement_Quillon");
  const auto reference = reporter.Seconds("BM_Statement_PythonDocx");
  char detail[96] = "";
  // Both times are needed for the detail text; it stays empty when either is absent.
  if (ours && reference)
    std::snprintf(detail, sizeof detail, "quillon %.1f ms, python-docx %.1f ms", *ours * 1e3, *reference * 1e3);
  // The reference is the numerator here, so larger is better: 500 ms against 5 ms gives 100x and
  // just meets the target.
  reporter.Report("CPD statement " + std::to_string(kPeriods) + "x" + std::to_string(kActivities) +
                      ": python-docx time / WordDoc.GenerateCPDDocument's",
                  "BM_Statement_PythonDocx", "BM_Statement_Quillon", quillon::bench::Target::AtLeast(100, "x"), detail);
  statement.reset();
  benchmark::Shutdown();
  return 0;
}
