// The duplicate search and the e-mail merge through dispatch on embedded databases of
// generated members (quillon-db generate), against the same SQL run raw through the sqlite3 C
// API on a connection of the engine (its collation), in the same process. Prints the ratios
// (library / raw) and how the time of one search grows from 10,000 to 100,000 members.
//
// A search is what the join page does: create quillon.dedupe, list the surname and the
// postcode of a member, search. Each iteration takes the next of 256 members, so no two
// searches in a row are the same text. The raw side prepares, steps and finalises the query the
// library runs for that member. The merge is BuildEmailText of a body with 20 merge fields,
// each with a query of its own (addSqlField); the raw side runs the e-mail row query, the member
// query and the 20 merge queries.
//
// Both sides prepare each statement (every text is new); what the library does on top, per
// statement: read the text's shape and fill its translation template, look at the schema
// version in the read transaction the statement then runs in, and go through the pool and the
// result wrappers. The file at the database's path is looked at once per search or merge
// (db::CallSequence). The remaining gap is about 1.25 in instructions (callgrind) and more in
// time, from the library's larger code and data footprint (instruction and data cache misses).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <quillon/quillon.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "db/sqlite/sqlite_connection.hpp"
#include "ratio_reporter.hpp"
#include "tools/db_setup.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

constexpr int kSample = 256;  // members searched in turn

struct Member {
  std::string surname, postcode;
  int32_t emailRef = 0;
};

// A seeded database with `members` generated members, made once per size, and the members
// the searches use, spread over the whole table.
struct Generated {
  std::unique_ptr<quillon::bench::BenchDatabase> db;
  std::vector<Member> sample;
};

// Released by main before the process ends (the thread's pool must still exist then).
std::map<int, Generated>& Made() {
  static std::map<int, Generated> made;
  return made;
}

Generated& Database(int members) {
  Generated& g = Made()[members];
  if (!g.db) {
    g.db = std::make_unique<quillon::bench::BenchDatabase>(true);
    auto c = quillon::db::Open(g.db->ConnectionString());
    quillon::tools::GenerateMembers(*c, g.db->ConnectionString(), members);
    auto r = c->Execute(
        "SELECT i.surname, l.postcode, e.email_ref FROM individual i JOIN individual_loc il ON il.individual_ref = "
        "i.individual_ref JOIN location l ON l.location_ref = il.location_ref JOIN email e ON e.individual_ref = "
        "i.individual_ref WHERE i.individual_ref % " +
        std::to_string(members / kSample) + " = 0 AND i.individual_ref > 5");
    for (; !r->Eof() && g.sample.size() < kSample; r->MoveNext())
      g.sample.push_back({r->Field(0).ToString(), r->Field(1).ToString(), r->Field(2).ToLong()});
    r->Close();
    c->Close();
  }
  quillon::ThreadContext::Current().ConnectionString = g.db->ConnectionString();
  return g;
}

Variant Call(const std::shared_ptr<quillon::Object>& o, const char* member, std::vector<Variant> args = {}) {
  return o->Invoke(member, CallKind::Method, args);
}

std::shared_ptr<quillon::Object> Dedupe(const Generated& g, const Member& m) {
  auto d = quillon::CreateObject("quillon.dedupe");
  std::vector<Variant> cs{Variant(g.db->ConnectionString())};
  d->Invoke("DNSConnectionString", CallKind::PropertyPut, cs);
  Call(d, "addColumns", {"individual.surname", m.surname});
  Call(d, "addColumns", {"location.postcode", m.postcode});
  return d;
}

// Prepares, steps to the end and finalises one statement; returns the number of rows and the
// text of the first column of the first row into `first` when given.
int RawRows(sqlite3* db, const std::string& sql, std::string* first = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  int rows = 0, rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(st, 0);
    if (first && rows == 0 && text) *first = reinterpret_cast<const char*>(text);
    ++rows;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  return rows;
}

void DedupeSearchLibrary(benchmark::State& state, int members) {
  Generated& g = Database(members);
  size_t i = 0;
  for (auto _ : state) {
    const Member& m = g.sample[i++ % g.sample.size()];
    const Variant found = Call(Dedupe(g, m), "search");
    if (found.ToString() == "0") state.SkipWithError("a member was not found");
    benchmark::DoNotOptimize(found);
  }
}

// The statements one search sends, as the engine runs them: the data type of each column
// from the connection's schema view, then the search.
void DedupeSearchRaw(benchmark::State& state, int members, bool withTypeLookups) {
  Generated& g = Database(members);
  std::vector<std::string> sql;
  for (const Member& m : g.sample) sql.push_back(Call(Dedupe(g, m), "SearchSQL").ToString());
  quillon::db::sqlite::SqliteConnection c(g.db->ConnectionString());
  // The lookups are the same text every time, so they stay prepared, as in the engine's cache.
  std::vector<sqlite3_stmt*> lookups;
  for (const char* column : {"table_name = 'individual' AND column_name = 'surname'",
                             "table_name = 'location' AND column_name = 'postcode'"}) {
    const std::string q = std::string("SELECT data_type FROM information_schema_columns WHERE ") + column;
    lookups.push_back(nullptr);
    if (sqlite3_prepare_v2(c.Handle(), q.c_str(), -1, &lookups.back(), nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(c.Handle()));
  }
  size_t i = 0;
  for (auto _ : state) {
    if (withTypeLookups) {
      for (sqlite3_stmt* st : lookups) {
        if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no data type");
        benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        sqlite3_reset(st);
      }
    }
    if (RawRows(c.Handle(), sql[i++ % sql.size()]) == 0) state.SkipWithError("a member was not found");
  }
  for (sqlite3_stmt* st : lookups) sqlite3_finalize(st);
}

// The 20 merge fields: member, individual, location and e-mail columns of the recipient.
const std::vector<std::pair<std::string, std::string>>& MergeFields() {
  static const std::vector<std::pair<std::string, std::string>> fields = [] {
    std::vector<std::pair<std::string, std::string>> f;
    const char* individual[] = {"title",    "forenames",  "initials",   "surname",
                                "known_as", "salutation", "label_name", "gender"};
    const char* location[] = {"display_name", "building_number", "address1", "town", "postcode", "country"};
    for (const char* col : individual)
      f.emplace_back(std::string("[") + col + "]",
                     std::string("SELECT i.") + col +
                         " FROM member m JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref = "
                         "[/MEM]");
    for (const char* col : location)
      f.emplace_back(std::string("[loc_") + col + "]",
                     std::string("SELECT l.") + col +
                         " FROM member m JOIN location l ON l.location_ref = m.invoice_location WHERE m.member_ref = "
                         "[/MEM]");
    for (const char* col : {"member_ref", "account_name", "invoice_location", "receipt_location"})
      f.emplace_back(std::string("[member_") + col + "]",
                     std::string("SELECT ") + col + " FROM member WHERE member_ref = [/MEM]");
    f.emplace_back("[email]",
                   "SELECT e.email_address FROM member m JOIN email e ON e.individual_ref = m.individual_ref AND "
                   "e.main_email = 'Y' WHERE m.member_ref = [/MEM]");
    f.emplace_back("[email_type]",
                   "SELECT t.lookup_full_desc FROM member m JOIN email e ON e.individual_ref = m.individual_ref JOIN "
                   "lookup t ON t.lookup_ref = e.type WHERE m.member_ref = [/MEM]");
    return f;
  }();
  return fields;
}

std::string Body() {
  std::string body = "Dear member,\r\n";
  for (const auto& [field, sql] : MergeFields())
    body += "Your " + field.substr(1, field.size() - 2) + ": " + field + ".\r\n";
  return body + "With kind regards\r\n";
}

void BM_BuildEmailText_Library(benchmark::State& state) {
  Generated& g = Database(10000);
  auto m = quillon::CreateObject("quillon.MailMerge");
  for (const auto& [field, sql] : MergeFields()) Call(m, "addSqlField", {sql, field});
  std::vector<Variant> off{Variant(false)};
  m->Invoke("clearSqlMergeObj", CallKind::PropertyPut, off);  // the listed queries only
  const std::string body = Body();
  size_t i = 0;
  for (auto _ : state) {
    std::vector<Variant> args{body, g.sample[i++ % g.sample.size()].emailRef, int32_t{1}};
    const Variant merged = m->Invoke("BuildEmailText", CallKind::Method, args);
    if (merged.ToString().empty()) state.SkipWithError("a merge value was missing");
    benchmark::DoNotOptimize(merged);
  }
}

void BM_BuildEmailText_Raw(benchmark::State& state) {
  Generated& g = Database(10000);
  quillon::db::sqlite::SqliteConnection c(g.db->ConnectionString());
  size_t i = 0;
  for (auto _ : state) {
    const int32_t emailRef = g.sample[i++ % g.sample.size()].emailRef;
    std::string individual, member;
    RawRows(c.Handle(),
            "SELECT COALESCE(individual_ref,0), COALESCE(organisation_ref,0) FROM email WHERE email_ref= " +
                std::to_string(emailRef),
            &individual);
    RawRows(c.Handle(), "SELECT member_ref FROM member WHERE individual_ref = " + individual, &member);
    for (const auto& [field, sql] : MergeFields()) {
      std::string q = sql;
      q.replace(q.find("[/MEM]"), 6, member);
      if (RawRows(c.Handle(), q) == 0) state.SkipWithError("a merge value was missing");
    }
  }
}

BENCHMARK(BM_BuildEmailText_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildEmailText_Raw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int members : {10000, 100000}) {
    const std::string n = std::to_string(members);
    benchmark::RegisterBenchmark(("BM_DedupeSearch_Library_" + n).c_str(), DedupeSearchLibrary, members)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_DedupeSearch_Raw_" + n).c_str(), DedupeSearchRaw, members, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_DedupeSearch_RawSearchOnly_" + n).c_str(), DedupeSearchRaw, members, false)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using quillon::bench::Target;
  for (const char* n : {"10000", "100000"}) {
    const std::string size = std::string("_") + n, library = "BM_DedupeSearch_Library" + size;
    reporter.Report(std::string("dedupe.search / the same statements raw, ") + n + " members", library,
                    "BM_DedupeSearch_Raw" + size, Target::AtMost(1.5));
    reporter.Report(std::string("dedupe.search / the raw search alone (no type lookups), ") + n + " members", library,
                    "BM_DedupeSearch_RawSearchOnly" + size, Target::None());
  }
  auto micros = [&](const char* name) -> std::optional<double> {
    if (auto s = reporter.Seconds(name)) return *s * 1e6;
    return std::nullopt;
  };
  const auto small = micros("BM_DedupeSearch_Library_10000"), large = micros("BM_DedupeSearch_Library_100000");
  reporter.Record("dedupe.search time of one search, 10000 members", small, Target::AtMost(1000, " µs"));
  reporter.Record("dedupe.search time of one search, 100000 members", large, Target::AtMost(1000, " µs"));
  // Ten times the members: a linear search takes ten times as long, a constant one as long;
  // the square root of 10 is midway between the two on a log scale.
  reporter.Record("dedupe.search time, 100000 members / 10000",
                  large && small ? std::optional(*large / *small) : std::nullopt,
                  Target::AtMost(std::sqrt(10.0), "", "(not linear)"));
  reporter.Report("BuildEmailText (20 merge fields) / its queries raw", "BM_BuildEmailText_Library",
                  "BM_BuildEmailText_Raw", Target::AtMost(1.3));
  Made().clear();
  benchmark::Shutdown();
  return 0;
}
