// AddIndividual through dispatch on the embedded database, against the same statement sequence
// run raw through the sqlite3 C API on one open connection, in the same process. Prints the
// ratio of the two (library / raw).
//
// The sequence of one AddIndividual: the three name templates read, the individual inserted
// and its identity read, the label template read again, the member row inserted.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <quillon/quillon.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "tools/db_setup.hpp"
#include "bench_database.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

using quillon::bench::ReadSource;
using quillon::bench::TempDir;

void RawExec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is SQLite's allocation, so it is copied and freed before the throw. It can be
    // null, hence the fallback.
    std::string m = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error(m);
  }
}

// Prepares, steps and finalises one statement; returns the first column of the first row.
std::string RawStep(sqlite3* db, const std::string& sql) {
  // A single step is enough for both uses: an INSERT without RETURNING completes in it, and a
  // SELECT yields its first row. NULL and no row both return the empty text.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  std::string first;
  const int rc = sqlite3_step(st);
  // SQLITE_ROW with a NULL falls through both branches and leaves first empty; any code other than
  // ROW or DONE is an error.
  if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return first;
}

// The framework may call this function several times with growing iteration counts. Each call
// builds a new folder and demo database, so a run never starts on the rows of the one before, and
// the setup stays outside the timed loop.
void BM_AddIndividual_Library(benchmark::State& state) {
  const fs::path dir = TempDir();
  const std::string cs = "Data Source=" + (dir / "members.db").string();
  {
    quillon::tools::CreateDatabaseFile(cs);
    auto c = quillon::db::Open(cs);
    quillon::tools::InitSchema(*c, ReadSource("sql/schema.sql"), ReadSource("sql/procedures.sql"));
    quillon::tools::SeedDemo(*c);
    c->Close();
  }
  quillon::ThreadContext::Current().ConnectionString = cs;
  auto addr = quillon::CreateObject("quillon.address");
  for (auto _ : state) {
    // Matches the raw literals: 19700512 is stored there as 1970-05-12, 3 is the status and 2 the
    // type. Initials, known-as name and salutation are not passed, so deriving them is part of the
    // library's time.
    std::vector<quillon::Variant> args{"Mr", "John Paul", "Smith", "", "19700512", "",         int32_t{3},
                                       "",   "",          "",      "", int32_t{2}, "AB123456C"};
    benchmark::DoNotOptimize(addr->Invoke("AddIndividual", quillon::CallKind::Method, args));
  }
  // The thread's pooled connections have the file open, so they go before the folder does.
  quillon::db::ClearThreadPool();
  fs::remove_all(dir);
}

// Works on a file of its own with just the three tables the sequence touches, not on the full
// schema and demo data of the library run.
void BM_AddIndividual_Raw(benchmark::State& state) {
  const fs::path dir = TempDir();
  sqlite3* db = nullptr;
  // Plain sqlite3_open creates the file when it doesn't exist, as in this new folder.
  if (sqlite3_open((dir / "raw.db").string().c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
  // The embedded backend's connection settings, and the tables and indexes the sequence uses.
  RawExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  RawExec(
      db,
      "CREATE TABLE app_profile (app_profile_ref INTEGER PRIMARY KEY AUTOINCREMENT, section varchar(50) NOT NULL, "
      "entry varchar(50) NOT NULL, value varchar(255));"
      "CREATE INDEX ix_app_profile_entry ON app_profile (section, entry);"
      "INSERT INTO app_profile (section, entry, value) VALUES ('LabelName', 'Salutation', 'Dear <Title> <Surname>'),"
      " ('LabelName', 'KnownAs', '<Forename1>'), ('LabelName', 'Label', '<Title> <Initials> <Surname> <Honours>');"
      "CREATE TABLE individual (individual_ref INTEGER PRIMARY KEY AUTOINCREMENT, individual_status int, "
      "title varchar(40), forenames varchar(100), initials varchar(40), surname varchar(100), honours varchar(100), "
      "known_as varchar(100), salutation varchar(200), label_name varchar(200), date_of_birth datetime, "
      "gender char(1), comments varchar(2000), previous_surname varchar(100), overseas char(1), "
      "exclude_direct_m char(1), type int, ni_number varchar(20));"
      "CREATE INDEX ix_individual_surname ON individual (surname);"
      "CREATE TABLE member (member_ref INTEGER PRIMARY KEY AUTOINCREMENT, individual_ref int, organisation_ref int, "
      "account_name varchar(200), invoice_location int, receipt_location int, "
      "joined_date datetime DEFAULT CURRENT_TIMESTAMP);"
      "CREATE INDEX ix_member_individual ON member (individual_ref);"
      "CREATE INDEX ix_member_organisation ON member (organisation_ref);");
  // Stops inside an open quote; each use adds the entry and the closing quote, as in KnownAs'.
  const std::string tmpl = "SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = '";
  for (auto _ : state) {
    benchmark::DoNotOptimize(RawStep(db, tmpl + "KnownAs'"));
    benchmark::DoNotOptimize(RawStep(db, tmpl + "Salutation'"));
    benchmark::DoNotOptimize(RawStep(db, tmpl + "Label'"));
    // The derived texts are ready-made: the template "Dear <Title> <Surname>" gives "Dear Mr
    // Smith", and "<Forename1>" takes "John" from "John Paul". No template work is timed on this
    // side.
    RawStep(db,
            "INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, known_as, "
            "salutation, label_name, date_of_birth, gender, comments, previous_surname, overseas, exclude_direct_m, "
            "type, ni_number) VALUES (3, 'Mr', 'John Paul', 'J P', 'Smith', null, 'John', 'Dear Mr Smith', "
            "'Mr J Smith', '1970-05-12 00:00:00.000', 'M', null, null, null, null,2, 'AB123456C')");
    // Has to come before the member insert, which would replace the connection's last row id. The
    // id is returned as text and goes straight into the next statement.
    const std::string id = RawStep(db, "SELECT last_insert_rowid()");
    benchmark::DoNotOptimize(RawStep(db, tmpl + "Label'"));
    RawStep(db, "INSERT INTO member (individual_ref, account_name) VALUES (" + id + ",'Mr J Smith')");
  }
  // RawStep has finalized its statements by now, so sqlite3_close can really close the file before
  // the folder is removed.
  sqlite3_close(db);
  fs::remove_all(dir);
}

BENCHMARK(BM_AddIndividual_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddIndividual_Raw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The two names must equal the registered function names. The library time is divided by the raw
  // time, so 1.3 allows the library 30 percent more: 130 microseconds against 100 would just meet
  // it.
  reporter.Report("AddIndividual / the same statements raw", "BM_AddIndividual_Library", "BM_AddIndividual_Raw",
                  quillon::bench::Target::AtMost(1.3));
  benchmark::Shutdown();
  return 0;
}
