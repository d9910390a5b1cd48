// FormValidator.IsValid through dispatch on the embedded database: a committed form of 50
// registered fields against one of 5, each posted as rendered. Prints the ratio of the cost per
// field of the two, which stays near or below 1 when the check is linear in the fields.
//
// FormValidator.Commit of a form of 8 fields (what a page view of the address form stores)
// against the same rows written raw: two statements prepared once and bound, in one
// transaction, on a connection of the same file. The ratio is for information: it is what the
// dialect's translation and the data layer add to a page's one write. The raw rows written
// eight forms to a transaction show what sharing a transaction saves per form.
//
// Each form holds single fields and check-box groups of two in the same proportion (one group
// per five fields), so the two differ only in size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <quillon/quillon.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "db/sqlite/sqlite_connection.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

Variant Call(quillon::Object& o, const char* member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}

void IsValidOfFields(benchmark::State& state, int fields) {
  quillon::bench::BenchDatabase database(false);

  // Render and commit the form; post every field as rendered.
  auto render = quillon::CreateObject("quillon.FormValidator");
  Call(*render, "Securita", {5});
  auto context = quillon::CreateObject("Host.ScriptingContext");
  for (int i = 0; i < fields; i += 5) {
    for (int k = 0; k < 3; ++k) {
      const std::string name = "Field" + std::to_string(i + k), value = "Value of field " + std::to_string(i + k);
      Call(*render, "Readonly", {name, value});
      Call(*context, "AddFormField", {name, value});
    }
    const std::string group = "Group" + std::to_string(i);
    for (const char* value : {"first", "second"}) {
      Call(*render, "Readonly", {group, value});
      Call(*context, "AddFormField", {group, value});
    }
  }
  Call(*render, "Commit");
  Call(*context, "AddFormField", {"FormGuid", Call(*render, "sFormGuid", {}, CallKind::PropertyGet)});

  auto check = quillon::CreateObject("quillon.FormValidator");
  Call(*check, "OnStartPage", {context});
  Call(*check, "Securita", {5});
  for (auto _ : state) {
    std::vector<Variant> args{Variant("")};
    if (!check->Invoke("IsValid", CallKind::Method, args).ToBool())
      state.SkipWithError(("the post was refused: " + args[0].ToString()).c_str());
  }
}

constexpr int kCommitFields = 8;

void BM_Commit_Library(benchmark::State& state) {
  quillon::bench::BenchDatabase database(false);
  auto v = quillon::CreateObject("quillon.FormValidator");
  Call(*v, "Securita", {5});
  for (auto _ : state) {
    Call(*v, "Class_Initialize");
    for (int i = 0; i < kCommitFields; ++i) Call(*v, "Readonly", {"Field" + std::to_string(i), "Value of a field"});
    Call(*v, "Commit");
  }
}

void Step(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(st);
}

// `perTransaction` forms to a transaction: 1 as a page's Commit alone, 8 as when eight pages
// commit at once and share one.
void CommitRaw(benchmark::State& state, int perTransaction) {
  quillon::bench::BenchDatabase database(false);
  quillon::db::sqlite::SqliteConnection c(database.ConnectionString());
  sqlite3* db = c.Handle();
  sqlite3_stmt *form = nullptr, *pair = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO FormValidator (FormGuid, Securita, InsertedDateTime) VALUES "
                     "(?1, 5, strftime('%Y-%m-%d %H:%M:%f','now','localtime'))",
                     -1, &form, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO FormValidatorData (FormGuid, Name, Value, InsertedDateTime) VALUES "
                     "(?1, ?2, ?3, strftime('%Y-%m-%d %H:%M:%f','now','localtime'))",
                     -1, &pair, nullptr);
  if (!form || !pair) throw std::runtime_error(sqlite3_errmsg(db));
  int n = 0;
  for (auto _ : state) {
    char guid[40];
    std::snprintf(guid, sizeof guid, "%08X-0000-4000-8000-%012X", n, n);
    if (n % perTransaction == 0) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    ++n;
    sqlite3_bind_text(form, 1, guid, -1, SQLITE_TRANSIENT);
    Step(db, form);
    for (int i = 0; i < kCommitFields; ++i) {
      const std::string name = "Field" + std::to_string(i);
      sqlite3_bind_text(pair, 1, guid, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(pair, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(pair, 3, "Value of a field", -1, SQLITE_STATIC);
      Step(db, pair);
    }
    if (n % perTransaction == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  if (n % perTransaction != 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(form);
  sqlite3_finalize(pair);
}

void BM_IsValid_5Fields(benchmark::State& state) { IsValidOfFields(state, 5); }
void BM_IsValid_50Fields(benchmark::State& state) { IsValidOfFields(state, 50); }

BENCHMARK(BM_IsValid_5Fields)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_IsValid_50Fields)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Commit_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CommitRaw, Alone, 1)->Name("BM_Commit_Raw")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CommitRaw, EightShared, 8)->Name("BM_Commit_Raw_EightShared")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  reporter.SetBytes("BM_IsValid_5Fields", 5);
  reporter.SetBytes("BM_IsValid_50Fields", 50);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Report("IsValid cost per field, 50 fields / 5 fields", "BM_IsValid_50Fields", "BM_IsValid_5Fields",
                  quillon::bench::Target::AtMost(1.5));
  reporter.Report("FormValidator.Commit of 8 fields / the same rows written raw", "BM_Commit_Library", "BM_Commit_Raw",
                  quillon::bench::Target::None());
  reporter.Report("the same rows written raw, eight forms to a transaction / one", "BM_Commit_Raw_EightShared",
                  "BM_Commit_Raw", quillon::bench::Target::None());
  benchmark::Shutdown();
  return 0;
}
