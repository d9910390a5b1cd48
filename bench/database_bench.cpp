// The data helpers on the embedded database against raw sqlite3 running the same SQL text on
// one open connection (same journal and sync settings), and the web texts and settings with
// filled dictionaries against a plain hash-map lookup of the same key. The ratios (ours over
// the reference) are printed after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "data/data_helpers.hpp"
#include "db/database.hpp"
#include "db/sqlite/sqlite_files.hpp"
#include "core/thread_context.hpp"
#include "data/web_text.hpp"
#include "platform/dictionary.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillon;

// The table the embedded engine makes of the library's DDL (an identity key never reuses a
// number, so it keeps a sequence row), without its letter-case collation.
constexpr const char* kTable =
    "CREATE TABLE bench_t (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name varchar(40) NOT NULL, n int NOT NULL)";
// Seeding gives both tables ids 1 to 100, so row 42 exists on either side. Adding 1 to n changes
// the row on each run, so no update is a repeat of the last value.
constexpr const char* kUpdate = "UPDATE bench_t SET n = n + 1 WHERE id = 42";
// Id 42 is the row inserted at i = 41, stored as "  member 41  ". The padding gives the raw reader
// real trimming to do.
constexpr const char* kSelect = "SELECT name FROM bench_t WHERE id = 42";
constexpr const char* kInsert = "INSERT INTO bench_t (name, n) VALUES ('another member', 1)";

// Holds one temporary folder with two databases, helpers.db and raw.db, seeded with the same 100
// rows so that both sides of a ratio work on equal data.
struct Files {
  fs::path dir;
  std::string helperCs;
  sqlite3* raw = nullptr;

  Files() {
    // mkdtemp writes the final name over the six X's, so it needs a writable string rather than
    // the path itself.
    std::string tmpl = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    // The library's database: the same table through the helpers.
    helperCs = "Data Source=" + (dir / "helpers.db").string();
    db::sqlite::CreateDatabase(helperCs);
    // The helpers are called with SQL text alone, so the thread's context must name the database
    // before the first ExecuteSql below.
    ThreadContext::Current().ConnectionString = helperCs;
    ExecuteSql(
        "CREATE TABLE bench_t (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, name varchar(40) NOT NULL, n int NOT NULL)");
    for (int i = 0; i < 100; ++i)
      ExecuteSql("INSERT INTO bench_t (name, n) VALUES ('  member " + std::to_string(i) + "  ', 0)");
    // The reference: one raw connection with the settings the embedded engine uses.
    if (sqlite3_open((dir / "raw.db").c_str(), &raw) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    // In WAL mode with synchronous=NORMAL a commit does not wait for a disk sync, only a
    // checkpoint does. The write benchmarks therefore measure mostly the cost of the statements.
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(raw, kTable, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; ++i)
      sqlite3_exec(raw, ("INSERT INTO bench_t (name, n) VALUES ('  member " + std::to_string(i) + "  ', 0)").c_str(),
                   nullptr, nullptr, nullptr);
  }
  // The raw connection is closed and the thread's pool cleared before the folder is deleted, so
  // that the database files are no longer in use. The error_code overload keeps a failed removal
  // from throwing out of the destructor.
  ~Files() {
    sqlite3_close(raw);
    db::ClearThreadPool();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Made on first use and ended explicitly in main, while the thread's pool still exists.
std::unique_ptr<Files> g_files;
// A run filtered to the web text and settings benchmarks never calls this, so it creates no
// database files.
Files& Shared() {
  if (!g_files) g_files = std::make_unique<Files>();
  return *g_files;
}

// Raw sqlite3 with the SQL text: prepare, step, read, finalize.
void RawRun(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  // The body is empty because the rows are not wanted. An UPDATE or INSERT without a RETURNING
  // clause yields no row, so a successful one ends at the first step.
  while (sqlite3_step(st) == SQLITE_ROW) {
  }
  sqlite3_finalize(st);
}

// Gives the first column of the first row without its outer spaces, and an empty string when there
// is no row or the column is NULL.
std::string RawFirstText(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW) {
    // SQLite owns this text and frees it at the latest on finalize, so it is copied into out while
    // the statement is still alive.
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
    // For "  member 41  " b is 2 and e is 10, so substr takes 9 characters, "member 41". Text of
    // spaces alone gives npos for b and becomes an empty string.
    const size_t b = out.find_first_not_of(' '), e = out.find_last_not_of(' ');
    out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
  }
  sqlite3_finalize(st);
  return out;
}

// Shared() is called ahead of the loop so that creating and seeding the databases is not timed.
// The other database benchmarks do the same.
void BM_ExecuteSql_Helper(benchmark::State& state) {
  Shared();
  for (auto _ : state) ExecuteSql(kUpdate);
}
void BM_ExecuteSql_Raw(benchmark::State& state) {
  sqlite3* raw = Shared().raw;
  for (auto _ : state) RawRun(raw, kUpdate);
}
void BM_GetSingleValue_Helper(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(GetSingleValue(kSelect));
}
void BM_GetSingleValue_Raw(benchmark::State& state) {
  sqlite3* raw = Shared().raw;
  for (auto _ : state) benchmark::DoNotOptimize(RawFirstText(raw, kSelect));
}
// Each iteration adds a row, so the table grows during the run. The update and select benchmarks
// are not disturbed, as they reach id 42 through the primary key.
void BM_InsertAndGetIdentity_Helper(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(InsertAndGetIdentity(kInsert));
}
void BM_InsertAndGetIdentity_Raw(benchmark::State& state) {
  sqlite3* raw = Shared().raw;
  for (auto _ : state) {
    RawRun(raw, kInsert);
    // The id column is an INTEGER PRIMARY KEY, which SQLite makes an alias of the rowid, so this
    // is the new row's id. The value belongs to the connection, so it must be read from the one
    // that inserted.
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(raw));
  }
}

// Both dictionaries filled as the application fills them; label-name mode off.
struct Dictionaries {
  // The reference maps receive the same keys and values as the two dictionaries, so each side
  // looks for one entry among equally many.
  std::unordered_map<std::string, std::string> plainText, plainConfig;
  Dictionaries() {
    auto text = std::make_shared<platform::CaprockDictionary>();
    auto config = std::make_shared<platform::CaprockDictionary>();
    for (int i = 0; i < 300; ++i) {
      // The final 1 matches the TextID set below. For i = 12 the key is "GeneralLabel121" and the
      // value "Label 12:".
      const std::string key = "GeneralLabel" + std::to_string(i) + "1", value = "Label " + std::to_string(i) + ":";
      text->Add(key, Variant(value));
      plainText.emplace(key, value);
    }
    text->Add("GeneralEmail1", Variant("Email:"));
    plainText.emplace("GeneralEmail1", "Email:");
    for (const auto& [k, v] : {std::pair{"globalShowLabel", "False"}, std::pair{"globalLabelsMyIPOnly", "False"},
                               std::pair{"globalTelNoDisp", "1"}, std::pair{"globalEnablePaf", "False"}}) {
      config->Add(k, Variant(v));
      plainConfig.emplace(k, v);
    }
    // The context shares ownership of both dictionaries, so they outlive this constructor and even
    // g_dicts, until main resets them.
    ThreadContext& ctx = ThreadContext::Current();
    ctx.TextID = 1;
    ctx.DictShowText = text;
    ctx.DictWebConfig = config;
  }
};

std::unique_ptr<Dictionaries> g_dicts;
Dictionaries& Dicts() {
  if (!g_dicts) g_dicts = std::make_unique<Dictionaries>();
  return *g_dicts;
}

void BM_GetWebText_Helper(benchmark::State& state) {
  Dicts();
  const std::string area = "General", label = "Email", def = "E-mail:";
  // The counter is compared after the loop: a lookup that went to the database instead of the
  // dictionary would raise it, and the run is then reported as an error rather than as a slow
  // time.
  const uint64_t before = db::StatementCount();
  for (auto _ : state) benchmark::DoNotOptimize(GetWebText(area, label, def));
  if (db::StatementCount() != before) state.SkipWithError("a database statement was sent");
}
void BM_GetWebText_Map(benchmark::State& state) {
  auto& map = Dicts().plainText;
  std::string key = "GeneralEmail1";
  for (auto _ : state) {
    // Makes the compiler treat the key as possibly changed, so that the hash and the search are
    // done in each iteration and not moved out of the loop.
    benchmark::DoNotOptimize(key);
    auto it = map.find(key);
    // The iterator is used without a test against end(), which relies on Dictionaries having added
    // this key.
    benchmark::DoNotOptimize(it->second);
  }
}
void BM_GetWebConfig_Helper(benchmark::State& state) {
  Dicts();
  // The key is built once outside the loop, so the time covers the lookup and not the making of a
  // string.
  const std::string key = "globalTelNoDisp";
  const uint64_t before = db::StatementCount();
  for (auto _ : state) benchmark::DoNotOptimize(GetWebConfig(key, 1));
  if (db::StatementCount() != before) state.SkipWithError("a database statement was sent");
}
void BM_GetWebConfig_Map(benchmark::State& state) {
  auto& map = Dicts().plainConfig;
  std::string key = "globalTelNoDisp";
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    auto it = map.find(key);
    benchmark::DoNotOptimize(it->second);
  }
}

// Each of the five repetitions is reported as well as the aggregates, since main compares the best
// repetitions.
BENCHMARK(BM_ExecuteSql_Helper)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_ExecuteSql_Raw)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetSingleValue_Helper)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetSingleValue_Raw)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_InsertAndGetIdentity_Helper)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_InsertAndGetIdentity_Raw)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetWebText_Helper)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetWebText_Map)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetWebConfig_Helper)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_GetWebConfig_Map)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each entry names two registered benchmarks, and the names must match the functions exactly. A
  // target of 1.3 allows 13 µs for the helper where raw sqlite3 takes 10 µs; the map lookups are
  // so short that they are allowed a factor of 3.
  struct Pair {
    const char* what;
    const char* ours;
    const char* reference;
    double target;
  } const pairs[] = {
      {"ExecuteSql / raw sqlite3", "BM_ExecuteSql_Helper", "BM_ExecuteSql_Raw", 1.3},
      {"GetSingleValue / raw sqlite3", "BM_GetSingleValue_Helper", "BM_GetSingleValue_Raw", 1.3},
      {"InsertAndGetIdentity / raw sqlite3", "BM_InsertAndGetIdentity_Helper", "BM_InsertAndGetIdentity_Raw", 1.3},
      {"GetWebText / hash map", "BM_GetWebText_Helper", "BM_GetWebText_Map", 3.0},
      {"GetWebConfig / hash map", "BM_GetWebConfig_Helper", "BM_GetWebConfig_Map", 3.0},
  };
  std::printf("\nratios of the best repetitions (ours / reference):\n");
  for (const Pair& p : pairs) reporter.Report(p.what, p.ours, p.reference, quillon::bench::Target::AtMost(p.target));
  benchmark::Shutdown();
  g_dicts.reset();
  // The main thread's thread-local objects are destroyed before its statics, so leaving this to
  // the end of the process would clear the pool too late.
  g_files.reset();
  // With g_dicts gone these are the last references, so the dictionaries are freed here.
  ThreadContext::Current().DictShowText.reset();
  ThreadContext::Current().DictWebConfig.reset();
  return 0;
}
