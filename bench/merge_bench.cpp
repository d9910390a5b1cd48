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
// Every text is new, and the raw side prepares each one. The library prepares a statement of
// each shape (the text with its literals marked) once per connection and binds the literals of
// its conditions (docs/database.md); per statement it reads the text's shape, binds, looks at
// the schema version when it prepares, and goes through the pool and the result wrappers. The
// file at the database's path is looked at once per search or merge (db::CallSequence).
//
// `merge_bench --calls=N` runs no table but N merges and N searches (10,000 members) through
// each side, each loop in a function of its own, after a first round that fills the caches,
// so that callgrind counts the instructions of each loop alone:
//   valgrind --tool=callgrind --toggle-collect='*Counted*' build/release/merge_bench --calls=512
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep Counted
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <quillon/quillon.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool LibrarySearch(const Generated& g, const Member& m) {
  const Variant found = Call(Dedupe(g, m), "search");
  benchmark::DoNotOptimize(found);
  return found.ToString() != "0";
}

// The statements one search sends, as the engine runs them: the data type of each column
// from the connection's schema view, then the search.
class RawSearch {
 public:
  explicit RawSearch(const Generated& g) : c_(g.db->ConnectionString()) {
    for (const Member& m : g.sample) sql_.push_back(Call(Dedupe(g, m), "SearchSQL").ToString());
    // The lookups are the same text every time, so they stay prepared, as in the engine's cache.
    for (const char* column : {"table_name = 'individual' AND column_name = 'surname'",
                               "table_name = 'location' AND column_name = 'postcode'"}) {
      const std::string q = std::string("SELECT data_type FROM information_schema_columns WHERE ") + column;
      lookups_.push_back(nullptr);
      if (sqlite3_prepare_v2(c_.Handle(), q.c_str(), -1, &lookups_.back(), nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(c_.Handle()));
    }
  }
  ~RawSearch() {
    for (sqlite3_stmt* st : lookups_) sqlite3_finalize(st);
  }
  // The search of the i-th member (of the sample, in turn), with or without the type lookups.
  bool Run(size_t i, bool withTypeLookups) {
    if (withTypeLookups) {
      for (sqlite3_stmt* st : lookups_) {
        if (sqlite3_step(st) != SQLITE_ROW) return false;
        benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        sqlite3_reset(st);
      }
    }
    return RawRows(c_.Handle(), sql_[i % sql_.size()]) > 0;
  }

 private:
  quillon::db::sqlite::SqliteConnection c_;
  std::vector<sqlite3_stmt*> lookups_;
  std::vector<std::string> sql_;
};

void DedupeSearchLibrary(benchmark::State& state, int members) {
  Generated& g = Database(members);
  size_t i = 0;
  for (auto _ : state)
    if (!LibrarySearch(g, g.sample[i++ % g.sample.size()])) state.SkipWithError("a member was not found");
}

void DedupeSearchRaw(benchmark::State& state, int members, bool withTypeLookups) {
  RawSearch raw(Database(members));
  size_t i = 0;
  for (auto _ : state)
    if (!raw.Run(i++, withTypeLookups)) state.SkipWithError("a member was not found");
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

// BuildEmailText of the body with the 20 fields, each with its query.
class LibraryMerge {
 public:
  LibraryMerge() : m_(quillon::CreateObject("quillon.MailMerge")), body_(Body()) {
    for (const auto& [field, sql] : MergeFields()) Call(m_, "addSqlField", {sql, field});
    std::vector<Variant> off{Variant(false)};
    m_->Invoke("clearSqlMergeObj", CallKind::PropertyPut, off);  // the listed queries only
  }
  bool Run(int32_t emailRef) {
    std::vector<Variant> args{body_, emailRef, int32_t{1}};
    const Variant merged = m_->Invoke("BuildEmailText", CallKind::Method, args);
    benchmark::DoNotOptimize(merged);
    return !merged.ToString().empty();
  }

 private:
  std::shared_ptr<quillon::Object> m_;
  std::string body_;
};

// The e-mail row query, the member query and the 20 merge queries, each prepared, stepped and
// finalised.
class RawMerge {
 public:
  explicit RawMerge(const Generated& g) : c_(g.db->ConnectionString()) {}
  bool Run(int32_t emailRef) {
    std::string individual, member;
    RawRows(c_.Handle(),
            "SELECT COALESCE(individual_ref,0), COALESCE(organisation_ref,0) FROM email WHERE email_ref= " +
                std::to_string(emailRef),
            &individual);
    RawRows(c_.Handle(), "SELECT member_ref FROM member WHERE individual_ref = " + individual, &member);
    bool found = true;
    for (const auto& [field, sql] : MergeFields()) {
      std::string q = sql;
      q.replace(q.find("[/MEM]"), 6, member);
      found = RawRows(c_.Handle(), q) > 0 && found;
    }
    return found;
  }

 private:
  quillon::db::sqlite::SqliteConnection c_;
};

void BM_BuildEmailText_Library(benchmark::State& state) {
  Generated& g = Database(10000);
  LibraryMerge merge;
  size_t i = 0;
  for (auto _ : state)
    if (!merge.Run(g.sample[i++ % g.sample.size()].emailRef)) state.SkipWithError("a merge value was missing");
}

void BM_BuildEmailText_Raw(benchmark::State& state) {
  Generated& g = Database(10000);
  RawMerge raw(g);
  size_t i = 0;
  for (auto _ : state)
    if (!raw.Run(g.sample[i++ % g.sample.size()].emailRef)) state.SkipWithError("a merge value was missing");
}

BENCHMARK(BM_BuildEmailText_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildEmailText_Raw)->Unit(benchmark::kMicrosecond);

// The loops of the benchmarks on 10,000 members, apart, so that callgrind can count each one
// alone (--toggle-collect='*Counted*').
[[gnu::noinline]] bool CountedLibraryMerges(LibraryMerge& merge, const Generated& g, long calls) {
  bool ok = true;
  for (long i = 0; i < calls; ++i) ok = merge.Run(g.sample[static_cast<size_t>(i) % g.sample.size()].emailRef) && ok;
  return ok;
}

[[gnu::noinline]] bool CountedRawMerges(RawMerge& raw, const Generated& g, long calls) {
  bool ok = true;
  for (long i = 0; i < calls; ++i) ok = raw.Run(g.sample[static_cast<size_t>(i) % g.sample.size()].emailRef) && ok;
  return ok;
}

[[gnu::noinline]] bool CountedLibrarySearches(const Generated& g, long calls) {
  bool ok = true;
  for (long i = 0; i < calls; ++i) ok = LibrarySearch(g, g.sample[static_cast<size_t>(i) % g.sample.size()]) && ok;
  return ok;
}

[[gnu::noinline]] bool CountedRawSearches(RawSearch& raw, long calls) {
  bool ok = true;
  for (long i = 0; i < calls; ++i) ok = raw.Run(static_cast<size_t>(i), true) && ok;
  return ok;
}

int CountCalls(long calls) {
  const Generated& g = Database(10000);
  LibraryMerge merge;
  RawMerge rawMerge(g);
  RawSearch rawSearch(g);
  // A first round, not counted, learns the shapes and fills the caches.
  bool ok = true;
  for (int i = 0; i < 2 * kSample; ++i) {
    const Member& m = g.sample[static_cast<size_t>(i) % g.sample.size()];
    ok = merge.Run(m.emailRef) && rawMerge.Run(m.emailRef) && LibrarySearch(g, m) &&
         rawSearch.Run(static_cast<size_t>(i), true) && ok;
  }
  ok = CountedLibraryMerges(merge, g, calls) && CountedRawMerges(rawMerge, g, calls) &&
       CountedLibrarySearches(g, calls) && CountedRawSearches(rawSearch, calls) && ok;
  if (!ok) {
    std::fprintf(stderr, "a merge value or a member was not found\n");
    return 1;
  }
  std::printf("%ld merges and searches through the library and raw\n", calls);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--calls=", 8) == 0) {
    const long calls = std::strtol(argv[1] + 8, nullptr, 10);
    if (calls <= 0) {
      std::fprintf(stderr, "--calls takes a positive number\n");
      return 2;
    }
    const int rc = CountCalls(calls);
    Made().clear();
    return rc;
  }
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
