// Location members on the embedded database against the same statement sequence run raw
// through the sqlite3 C API on one open connection, in the same process and on the same
// database file: InsertIndividualAddress, and AmmendLocation on its update-in-place and its
// replacement path. Prints the time ratio library / raw for each (target: at most 1.3).
//
// Run from the build tree (the schema is read from the source tree: QUILLON_SOURCE_DIR, or the
// folder three levels above the executable).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <quillon/quillon.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "core/thread_context.hpp"
#include "tools/db_setup.hpp"
#include "bench_database.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using quillon::Variant;

using quillon::bench::ReadSource;

// The demo database, made the thread's database; the raw connection opens the same file with
// the settings the embedded backend uses (WAL journal, synchronous NORMAL, its collation and
// date function).
struct Database {
  // The library's own setup code builds and fills the file first, and the raw connection is opened
  // on the result, so both sides of a ratio work on the same tables, indexes and demo rows.
  Database() {
    std::string tmpl = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so tmpl has to be a writable string and afterwards
    // holds the real folder name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    path = dir + "/members.db";
    connection = "Data Source=" + path;
    quillon::tools::CreateDatabaseFile(connection);
    auto c = quillon::db::Open(connection);
    quillon::tools::InitSchema(*c, ReadSource("sql/schema.sql"), ReadSource("sql/procedures.sql"));
    quillon::tools::SeedDemo(*c);
    c->Close();
    // The benchmarks below set no connection on the address object; this thread-wide string is
    // what leads its calls to the file.
    quillon::ThreadContext::Current().ConnectionString = connection;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of silently giving a new, empty
    // database.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the raw connection");
    // The library's connections write to the same file, so a raw statement that meets a lock waits
    // up to 5 seconds before it gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    // The tables' collation and the dates stored as the embedded backend stores them.
    quillon::db::sqlite::RegisterFunctions(raw, &scope);
    // WAL is recorded in the database file, but synchronous belongs to the connection, so it must
    // be set on this one whatever the library has set on its own.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
  }
  // Both sides' connections are closed before the folder is deleted from under them. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~Database() {
    sqlite3_close_v2(raw);
    quillon::db::ClearThreadPool();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One statement: prepared, stepped to the end, finalized, as one call of a helper does.
  void Exec(const std::string& sql) {
    // sqlite3_prepare_v2 compiles just the first statement of the text and the tail pointer is not
    // asked for, so callers pass one statement at a time. Preparing anew on each call is part of
    // the measured cost.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(raw));
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
  }
  // The first column of the first row as text (the empty text for none).
  std::string Text(const std::string& sql) {
    // Steps once, so a query with several rows is abandoned after the first. A NULL in the first
    // column gives the empty text too, and callers can't tell it from a missing row.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(raw));
    std::string value;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The text belongs to the statement and dies with it, which is why value was copied before
    // this call.
    sqlite3_finalize(st);
    return value;
  }
  // All columns of the first row as texts.
  std::vector<std::string> Row(const std::string& sql) {
    // Gives one entry per column with NULL turned into an empty text, so positions match the
    // SELECT list. With no row the vector is empty, and a caller's at() then throws.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(raw));
    std::vector<std::string> row;
    if (sqlite3_step(st) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        row.emplace_back(sqlite3_column_text(st, i) ? reinterpret_cast<const char*>(sqlite3_column_text(st, i)) : "");
    sqlite3_finalize(st);
    return row;
  }

  std::string dir, path, connection;
  sqlite3* raw = nullptr;
  // Its address is handed to RegisterFunctions, so it is kept as a member beside raw. Members are
  // destroyed after the destructor's body, hence after raw has been closed.
  quillon::db::sqlite::IdentityScope scope;
};

// Made on first use and ended in main(), while the thread's connection pool still exists.
std::unique_ptr<Database> gDatabase;
// Benchmarks call this before their timed loop, which keeps the setup out of the figures. The one
// database then serves every later run, so rows inserted by one benchmark are still there for the
// next.
Database& Db() {
  if (!gDatabase) gDatabase = std::make_unique<Database>();
  return *gDatabase;
}

std::string N(int64_t n) { return std::to_string(n); }

// ---- InsertIndividualAddress: a further, not main, home address of Mr Dubois (individual 4).

void InsertLibrary(benchmark::State& state) {
  // Called for its effect alone: it makes the database and sets the thread's connection string
  // before the address object is used.
  Db();
  auto a = quillon::CreateObject("quillon.address");
  // These values correspond to the literals in InsertRaw: individual 4, type 12, country 1. The
  // postcode is passed in lower case here, while the raw statement stores LS6 1AA.
  const std::vector<Variant> base{
      4, "", "Flat 2", "12 High Street", "Headingley", "",         "Leeds", "West Yorkshire", "ls6 1aa", "",
      1, 12, 0,        int16_t{0},       "N",          uint8_t{1}, false,   "Side door",      ""};
  for (auto _ : state) {
    // A fresh copy makes every call start from the same arguments; the copying is inside the timed
    // loop and counts towards the library's side.
    std::vector<Variant> args = base;
    benchmark::DoNotOptimize(a->Invoke("InsertIndividualAddress", quillon::CallKind::Method, args));
  }
}

// Values the library has to work out, such as the display name made of address, town and
// upper-case county, are written here as finished literals. The raw side therefore measures the
// statements and little else.
void InsertRaw(benchmark::State& state) {
  Database& db = Db();
  for (auto _ : state) {
    const std::string country = db.Text("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = 1");
    db.Exec(
        "INSERT INTO LOCATION (display_name, address1, address2, address3, town, county, postcode, country, "
        "country_ref, region1, region2) VALUES ('12 High Street, Leeds, WEST YORKSHIRE', '12 High Street', "
        "'Headingley', null, 'Leeds', 'West Yorkshire', 'LS6 1AA', '" +
        country + "', 1, null, null)");
    // Must be read before the next insert on this connection: the individual_loc row would replace
    // the location's id with its own.
    const int64_t location = sqlite3_last_insert_rowid(db.raw);
    // The link inserted below stores Null as main_location, so this loop never changes the count
    // and takes the same branch on each iteration.
    if (db.Text("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' and  individual_ref = 4") == "0")
      db.Exec("UPDATE individual_loc SET main_location = NULL WHERE individual_ref = 4");
    // sqlserver_getdate() is not built into SQLite; the statement compiles because the constructor
    // registered the backend's functions on raw.
    db.Exec(
        "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
        "edit_link, comments) VALUES (4, 'Flat 2', 12, " +
        N(location) + ", sqlserver_getdate(), Null, 1, 'Side door')");
    benchmark::DoNotOptimize(
        db.Text("SELECT count(*) FROM member WHERE individual_ref = 4 AND invoice_location IS NULL"));
  }
}

// ---- AmmendLocation, update in place: Mr Smith's home (link 1, type 12: setting 1), the town
// alternating so that every call has a change to store.

std::vector<Variant> AmendArgs(int32_t link, int32_t type, const std::string& address1, const std::string& town,
                               const std::string& postcode, const std::string& main) {
  // The two library benchmarks for AmmendLocation share this list and differ in the parameters
  // alone. The link is the ind_loc_ref named in the matching raw statements: 1 for the update, 2
  // for the replacement.
  return {"INDIVIDUAL",
          1,
          link,
          "",
          "",
          address1,
          "",
          "",
          town,
          "West Yorkshire",
          postcode,
          "United Kingdom",
          1,
          main,
          type,
          "ADD1,Address|TOWN,Town",
          false,
          false,
          0,
          0,
          0,
          0,
          "",
          ""};
}

// Ends in an open comparison, so the caller appends the link number. The column order matters:
// counting from 0, town is column 8, which AmendUpdateRaw reads by position. The inner join gives
// no row for a link without a location.
constexpr const char* kStoredHead =
    "SELECT l.location_ref, ifnull(ll.Differentiator, '') AS differentiator, ifnull(l.display_name, '') AS "
    "display_name, ifnull(ll.main_location, '') AS main_location, ifnull(ll.type, '') AS type, ifnull(l.address1, '') "
    "AS address1, ifnull(l.address2, '') AS address2, ifnull(l.address3, '') AS address3, ifnull(l.town, '') AS town, "
    "ifnull(l.county, '') AS county, ifnull(l.postcode, '') AS postcode, ifnull(l.country, '') AS country, "
    "ifnull(l.country_ref, 0) AS country_ref, ifnull(ll.comments, '') AS comments FROM individual_loc ll JOIN "
    "location l ON l.location_ref = ll.location_ref  WHERE ll.ind_loc_ref = ";

void AmendUpdateLibrary(benchmark::State& state) {
  Db();
  auto a = quillon::CreateObject("quillon.address");
  int i = 0;
  for (auto _ : state) {
    // i is raised before the test, so the first call of a run sends Leeds, the second Otley, the
    // third Leeds again.
    auto args = AmendArgs(1, 12, "High Street", ++i % 2 ? "Leeds" : "Otley", "LS1 1AA", "Y");
    benchmark::DoNotOptimize(a->Invoke("AmmendLocation", quillon::CallKind::Method, args));
  }
}

// Replays reads first, then one transaction of writes. Most of the values read are dropped,
// because the reads are here for their cost and the writes use fixed keys.
void AmendUpdateRaw(benchmark::State& state) {
  Database& db = Db();
  int i = 0;
  for (auto _ : state) {
    const std::string town = ++i % 2 ? "Leeds" : "Otley";
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalDisplayAsReadOnly'");
    db.Text("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' AND individual_ref = 1");
    const auto stored = db.Row(std::string(kStoredHead) + "1");
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalDisplayAsReadOnly'");
    // Index 8 is the town in kStoredHead. The comparison stands for the library's look for changes
    // and doesn't steer anything: the updates below run either way.
    const bool changed = stored.at(8) != town;
    // The key ends in the location type, 12 here and 13 in the replacement path.
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalLocationUpdate_12'");
    db.Text("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = 1 AND edit_link = 0");
    db.Text("SELECT individual_ref FROM individual_loc WHERE ind_loc_ref = 1");
    db.Text("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = 1");
    // IMMEDIATE takes the write lock at once, so any wait for another connection happens here and
    // not at the first UPDATE. The three updates then share a single commit.
    db.Exec("BEGIN IMMEDIATE");
    db.Exec("UPDATE location SET display_name = 'High Street, " + town +
            ", WEST YORKSHIRE', address1 = 'High Street', address2 = null, address3 = null, town = '" + town +
            "', county = 'West Yorkshire', postcode = 'LS1 1AA', country = 'United Kingdom', country_ref = 1, "
            "region1 = null, region2 = null WHERE location_ref = 1");
    // Clears the mark on all links of individual 1 before the next statement sets it on link 1. In
    // the opposite order no main location would be left.
    db.Exec("UPDATE individual_loc SET main_location = NULL WHERE individual_ref = 1");
    db.Exec(
        "UPDATE individual_loc SET type = 12, differentiator = null, main_location = 'Y', comments = null WHERE "
        "ind_loc_ref = 1");
    db.Exec("COMMIT");
    benchmark::DoNotOptimize(changed);
  }
}

// ---- AmmendLocation, replacement: Mr Smith's work address (link 2, type 13: setting 2); each
// call stores a new location and link and ends link 2 again.

void AmendReplaceLibrary(benchmark::State& state) {
  Db();
  auto a = quillon::CreateObject("quillon.address");
  for (auto _ : state) {
    auto args = AmendArgs(2, 13, "Canal Wharf", "Wakefield", "LS11 5PS", "");
    benchmark::DoNotOptimize(a->Invoke("AmmendLocation", quillon::CallKind::Method, args));
  }
}

// Unlike the update path there is no explicit transaction, so the two inserts and the final update
// each commit by themselves. Both tables grow by a row per iteration.
void AmendReplaceRaw(benchmark::State& state) {
  Database& db = Db();
  for (auto _ : state) {
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalDisplayAsReadOnly'");
    db.Text("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' AND individual_ref = 1");
    benchmark::DoNotOptimize(db.Row(std::string(kStoredHead) + "2"));
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalDisplayAsReadOnly'");
    db.Text("SELECT setting FROM web_config WHERE global_config = 'globalLocationUpdate_13'");
    db.Text("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = 2 AND edit_link = 0");
    const std::string country = db.Text("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = 1");
    db.Exec(
        "INSERT INTO LOCATION (display_name, address1, address2, address3, town, county, postcode, country, "
        "country_ref, region1, region2) VALUES ('Canal Wharf, Wakefield, WEST YORKSHIRE', 'Canal Wharf', null, "
        "null, 'Wakefield', 'West Yorkshire', 'LS11 5PS', '" +
        country + "', 1, null, null)");
    const int64_t location = sqlite3_last_insert_rowid(db.raw);
    db.Text("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' and  individual_ref = 1");
    db.Exec(
        "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
        "edit_link, comments) VALUES (1, '', 13, " +
        N(location) + ", sqlserver_getdate(), Null, 1, NULL)");
    db.Text("SELECT count(*) FROM member WHERE individual_ref = 1 AND invoice_location IS NULL");
    // The reads above find link 2 by its key without looking at valid_to, so an already ended link
    // can be ended again and every iteration does the same work.
    db.Exec("UPDATE individual_loc SET valid_to = sqlserver_getdate() WHERE ind_loc_ref = 2");
  }
}

// The function names double as the run names that main() looks up. Runs follow the order of
// registration, so without a filter this one creates the database.
BENCHMARK(InsertRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertLibrary)->Unit(benchmark::kMicrosecond);
BENCHMARK(AmendUpdateRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(AmendUpdateLibrary)->Unit(benchmark::kMicrosecond);
BENCHMARK(AmendReplaceRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(AmendReplaceLibrary)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The first text is a prefix: "Insert" becomes "InsertLibrary" and "InsertRaw". Renaming a
  // benchmark function means changing its prefix here as well.
  const struct {
    const char* benchmark;
    const char* what;
  } pairs[] = {{"Insert", "InsertIndividualAddress / the same statements raw"},
               {"AmendUpdate", "AmmendLocation, update in place / the same statements raw"},
               {"AmendReplace", "AmmendLocation, replacement / the same statements raw"}};
  for (const auto& p : pairs)
    reporter.Report(p.what, std::string(p.benchmark) + "Library", std::string(p.benchmark) + "Raw",
                    quillon::bench::Target::AtMost(1.3));
  // Left to static destruction, this would come after the main thread's thread_local objects are
  // gone, too late for ClearThreadPool. If no benchmark ran, the pointer is null and nothing
  // happens.
  gDatabase.reset();
  benchmark::Shutdown();
  return 0;
}
