// The T-SQL corpus of tests/dialect/*.sql run on the embedded engine: each case's batch, with
// the rows, or the error, SQL Server gives for it.
//
// File format. Lines beginning "## " are directives; everything else belongs to the section the
// last directive opened (text before the first directive is commentary).
//   ## setup               a batch that must run without error (tables, rows)
//   ## case: <name>        the batch of a case; its lines are joined with CR LF
//   ## case[odbc]: <name>  also run through the SQLite ODBC driver
//   ## expect              the expected output: a header line of column names, then one line
//                          per row, values tab-separated (NULL for null; \t \n \r \\ escaped)
//   ## rows                the same without the header line
//   ## error <n> <text>    the batch fails with error number n, its description holding text
//   ## ok                  the batch runs without error; its rows are not compared
// Every file starts on a new, empty database; its cases run in order on it, so a case may look
// at what an earlier one stored (or, after an error, did not store).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/result_text.hpp"
#include "db/database.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon {
namespace {

struct CorpusCase {
  enum Expect { Setup, Header, Rows, Fails, Runs };
  std::string name;
  int line = 0;
  bool odbc = false;
  std::string sql;
  Expect expect = Runs;
  std::string output;  // Header/Rows: expected text; Fails: part of the description
  int32_t error = 0;
};

std::vector<CorpusCase> ReadCorpus(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<CorpusCase> cases;
  std::vector<std::string> sqlLines, outLines;
  enum { None, Sql, Output } section = None;
  auto flush = [&] {
    if (cases.empty()) return;
    CorpusCase& c = cases.back();
    for (size_t i = 0; i < sqlLines.size(); ++i) c.sql += (i ? "\r\n" : "") + sqlLines[i];
    while (!outLines.empty() && outLines.back().empty()) outLines.pop_back();
    for (const std::string& l : outLines) c.output += l + "\n";
    sqlLines.clear();
    outLines.clear();
  };
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) != 0) {
      if (section == Sql) sqlLines.push_back(line);
      if (section == Output) outLines.push_back(line);
      continue;
    }
    const std::string d = line.substr(3);
    if (d == "setup" || d.rfind("case", 0) == 0) {
      flush();
      CorpusCase c;
      c.line = number;
      if (d == "setup") {
        c.expect = CorpusCase::Setup;
        c.name = "setup";
      } else {
        const size_t colon = d.find(':');
        if (colon == std::string::npos)
          throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": case without a name");
        c.odbc = d.compare(0, colon, "case[odbc]") == 0;
        c.name = d.substr(colon + 1);
        c.name.erase(0, c.name.find_first_not_of(' '));
      }
      cases.push_back(std::move(c));
      section = Sql;
      continue;
    }
    if (cases.empty() || cases.back().expect == CorpusCase::Setup)
      throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": directive outside a case");
    CorpusCase& c = cases.back();
    if (d == "expect" || d == "rows") {
      c.expect = d == "expect" ? CorpusCase::Header : CorpusCase::Rows;
      section = Output;
    } else if (d == "ok") {
      c.expect = CorpusCase::Runs;
      section = None;
    } else if (d.rfind("error ", 0) == 0) {
      c.expect = CorpusCase::Fails;
      std::istringstream is(d.substr(6));
      is >> c.error;
      std::getline(is >> std::ws, c.output);
      section = None;
    } else {
      throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": unknown directive " + d);
    }
  }
  flush();
  return cases;
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QUILLON_SOURCE_DIR) / "tests/dialect"))
    if (e.path().extension() == ".sql") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one case on a connection; an empty text when it gives what it should, else what differs.
std::string Check(db::Connection& c, const CorpusCase& k) {
  std::string got;
  try {
    auto r = c.Execute(k.sql);
    if (k.expect == CorpusCase::Fails) return "ran, but should fail with error " + std::to_string(k.error);
    if (k.expect == CorpusCase::Header || k.expect == CorpusCase::Rows)
      got = FormatRows(*r, k.expect == CorpusCase::Header);
    r->Close();
  } catch (const Error& e) {
    if (k.expect == CorpusCase::Fails && e.number() == k.error && e.description().find(k.output) != std::string::npos)
      return {};
    return "error " + std::to_string(e.number()) + ": " + e.description();
  }
  if ((k.expect == CorpusCase::Header || k.expect == CorpusCase::Rows) && got != k.output)
    return "expected\n" + k.output + "got\n" + got;
  return {};
}

class DialectCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(DialectCorpus, EmbeddedEngineAnswersAsSqlServer) {
  const auto file = std::filesystem::path(QUILLON_SOURCE_DIR) / "tests/dialect" / GetParam();
  db::sqlite::testing::TempDatabase db;
  auto c = db::Open(db.ConnectionString());
  for (const CorpusCase& k : ReadCorpus(file)) {
    const std::string diff = Check(*c, k);
    EXPECT_EQ(diff, "") << GetParam() << ":" << k.line << " " << k.name << "\n" << k.sql;
  }
}

// The cases tagged [odbc] through the SQLite ODBC driver, with the engine's collation and
// functions loaded as an extension: the same answers from a SQLite host that speaks no T-SQL.
// The other cases run on the embedded engine as above, so every case meets the same data.
TEST_P(DialectCorpus, PlainSqlAnswersTheSameThroughOdbc) {
  if (!testing::OdbcDriverRegistered("SQLite3")) GTEST_SKIP() << "the SQLite ODBC driver is not registered";
  const auto file = std::filesystem::path(QUILLON_SOURCE_DIR) / "tests/dialect" / GetParam();
  const std::vector<CorpusCase> cases = ReadCorpus(file);
  if (std::none_of(cases.begin(), cases.end(), [](const CorpusCase& k) { return k.odbc; }))
    GTEST_SKIP() << "no case of " << GetParam() << " is tagged for ODBC";
  db::sqlite::testing::TempDatabase db;
  auto embedded = db::Open(db.ConnectionString());
  auto odbc = db::Open(testing::SqliteOdbcConnectionString(db.Path()));
  for (const CorpusCase& k : cases) {
    const std::string diff = Check(k.odbc ? *odbc : *embedded, k);
    EXPECT_EQ(diff, "") << GetParam() << ":" << k.line << " " << k.name << (k.odbc ? " (ODBC)" : "") << "\n" << k.sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DialectCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(0, info.param.rfind('.'));
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace quillon
