// quillon-db: sets up a quillon database and runs statements on it.
//
//   quillon-db init CONNECTION    create the schema (and on a server the stored procedures);
//                                 an embedded database file is created when missing
//   quillon-db seed CONNECTION    load the demo data set into a new schema
//   quillon-db generate CONNECTION COUNT
//                                 add COUNT generated members with addresses and e-mails
//   quillon-db dicts CONNECTION   list the entries of the two application dictionaries
//   quillon-db query [--no-header] CONNECTION [SQL]
//                                 run a T-SQL batch (standard input when SQL is absent) and
//                                 print the rows of its last result set, tab-separated
//   quillon-db check CONNECTION   check the integrity of an embedded database
//   quillon-db --version          print the library version
//   quillon-db classes            print the reference of every class (docs/api.md); fails
//                                 when a member has no description
//
// CONNECTION is "Data Source=/path/file.db" for the embedded engine or an ODBC string
// ("Driver=...;Server=...;Database=...;UID=...;PWD=..."). Exit codes: 0 done, 1 the database
// refused or failed (check: the database has problems), 2 wrong usage. Only init creates a
// database. Passwords are never printed.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillon/version.hpp>

#include "core/dispatch.hpp"
#include "core/raise.hpp"
#include "db/connection_string.hpp"
#include "db/database.hpp"
#include "embedded_sql.hpp"
#include "tools/db_setup.hpp"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void Usage(std::ostream& out) {
  out << "usage: quillon-db COMMAND CONNECTION\n"
         "       quillon-db query [--no-header] CONNECTION [SQL]\n"
         "       quillon-db generate CONNECTION COUNT\n"
         "       quillon-db --version\n"
         "       quillon-db classes\n"
         "\n"
         "commands:\n"
         "  init    create the quillon schema in a database that has none of its tables\n"
         "          (an embedded database file is created when it does not exist)\n"
         "  seed    load the demo data set (lookups, web texts, settings, members, a report,\n"
         "          mail-merge fields, a CPD programme) into a newly created schema\n"
         "  generate add COUNT members (1 to 1000000) to a seeded database, each with a home\n"
         "          address and e-mail address of its own, in one transaction (benchmarks, load tests)\n"
         "  dicts   list the DictShowText and DictWebConfig entries the tables give\n"
         "  query   run a T-SQL batch (SQL, or all of standard input when SQL is absent) and print\n"
         "          the rows of its last result set tab-separated after a line of column names\n"
         "          (--no-header leaves it out); values as GetSingleValue reads them, NULL for\n"
         "          null, tab, line breaks and backslash written as \\t \\n \\r \\\\\n"
         "  check   check the integrity of an embedded database: prints ok, or the problems\n"
         "          and exits with 1\n"
         "  classes print the Markdown reference of every class (docs/api.md)\n"
         "\n"
         "CONNECTION is \"Data Source=/path/demo.db\" (embedded), an ODBC connection string\n"
         "containing Driver= or DSN=, or Provider=SQLOLEDB;Data Source=<server>;... for SQL Server.\n"
         "Only init creates a database.\n";
}

// The command line of a command that works on a database.
struct Invocation {
  std::string command;
  std::string connectionString;
  std::optional<std::string> sql;  // query: the batch given as an argument; generate: the count
  bool header = true;
};

// Null when the arguments do not make a known command (the reason goes to standard error).
std::optional<Invocation> Parse(const std::vector<std::string_view>& args) {
  Invocation call;
  call.command = std::string(args.empty() ? std::string_view() : args[0]);
  if (call.command != "init" && call.command != "seed" && call.command != "dicts" && call.command != "query" &&
      call.command != "check" && call.command != "generate") {
    if (!call.command.empty()) std::cerr << "quillon-db: unknown command \"" << call.command << "\"\n";
    return std::nullopt;
  }
  std::vector<std::string_view> operands;
  for (size_t i = 1; i < args.size(); ++i) {
    if (call.command == "query" && args[i] == "--no-header")
      call.header = false;
    else
      operands.push_back(args[i]);
  }
  const size_t most = call.command == "query" || call.command == "generate" ? 2 : 1;
  if (operands.empty() || operands.size() > most) return std::nullopt;
  if (call.command == "generate" && operands.size() != 2) return std::nullopt;
  call.connectionString = std::string(operands[0]);
  if (operands.size() == 2) call.sql = std::string(operands[1]);
  return call;
}

std::string Printable(const quillon::Variant& v) {
  if (v.IsNull()) return "(null)";
  std::string s = v.ToString();
  // One entry per line: line breaks inside a wording are shown as \n.
  std::string out;
  for (char ch : s) {
    if (ch == '\n')
      out += "\\n";
    else if (ch != '\r')
      out += ch;
  }
  return out;
}

int Dicts(quillon::db::Connection& c) {
  quillon::tools::DictionaryRows rows = quillon::tools::ReadDictionaryRows(c);
  std::cout << "# DictShowText (" << rows.showText.size() << " entries)\n";
  for (const auto& [key, value] : rows.showText) std::cout << key << '\t' << Printable(value) << '\n';
  std::cout << "# DictWebConfig (" << rows.webConfig.size() << " entries)\n";
  for (const auto& [key, value] : rows.webConfig) std::cout << key << '\t' << Printable(value) << '\n';
  int rc = kOk;
  for (const auto& [name, list] :
       {std::pair{"DictShowText", &rows.showText}, std::pair{"DictWebConfig", &rows.webConfig}}) {
    for (const std::string& key : quillon::tools::DuplicateKeys(*list)) {
      std::cerr << "quillon-db: " << name << " key " << key << " occurs more than once\n";
      rc = kFailed;
    }
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    Usage(std::cout);
    return kOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "quillon-db " << QUILLON_VERSION_STRING << '\n';
    return kOk;
  }
  if (args.size() == 1 && args[0] == "classes") {
    std::vector<std::string> undocumented = quillon::WriteClassReference(std::cout);
    for (const std::string& member : undocumented) std::cerr << "quillon-db: " << member << " has no description\n";
    return undocumented.empty() ? kOk : kFailed;
  }
  std::optional<Invocation> call = Parse(args);
  if (!call) {
    Usage(std::cerr);
    return kUsage;
  }
  const std::string& command = call->command;
  const std::string shown = quillon::db::RedactConnectionString(call->connectionString);
  try {
    if (command == "check") {
      // A server checks its own databases (DBCC CHECKDB); nothing is opened here.
      if (quillon::db::RouteConnectionString(call->connectionString).backend != "sqlite") {
        std::cerr << "quillon-db: check is for the embedded database (\"Data Source=<path>\"); " << shown
                  << " is a server's, which checks its databases itself (DBCC CHECKDB)\n";
        return kUsage;
      }
      const std::vector<std::string> problems = quillon::tools::IntegrityProblems(call->connectionString);
      for (const std::string& problem : problems) std::cout << problem << '\n';
      if (problems.empty()) std::cout << "ok\n";
      return problems.empty() ? kOk : kFailed;
    }
    std::string sql;
    if (command == "query") {
      if (call->sql) {
        sql = *call->sql;
      } else {
        sql.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
          throw quillon::Error(quillon::err::kInvalidCall, "The SQL batch could not be read from standard input.",
                               "quillon-db");
      }
    }
    // Only init makes a database file; every other command needs an existing database.
    if (command == "init") quillon::tools::CreateDatabaseFile(call->connectionString);
    std::unique_ptr<quillon::db::Connection> c =
        quillon::db::Open(quillon::tools::WithoutFileCreation(call->connectionString));
    int rc = kOk;
    std::string rows;
    if (command == "init") {
      quillon::tools::InitSchema(*c, quillon::tools::Embedded_schema(), quillon::tools::Embedded_procedures());
      std::cout << "quillon-db: schema created in " << shown << '\n';
    } else if (command == "seed") {
      quillon::tools::SeedSummary s = quillon::tools::SeedDemo(*c);
      std::cout << "quillon-db: demo data loaded into " << shown << ": " << s.lookups << " lookups, " << s.webTexts
                << " web texts, " << s.settings << " settings, " << s.individuals << " individuals, " << s.organisations
                << " organisation, " << s.locations << " locations, " << s.reports << " report\n";
    } else if (command == "query") {
      rows = quillon::tools::LastResultSetText(*c, sql, call->header);
    } else if (command == "generate") {
      const int32_t count = quillon::Variant(*call->sql).ToLong();
      const int32_t first =
          quillon::tools::GenerateMembers(*c, quillon::tools::WithoutFileCreation(call->connectionString), count);
      std::cout << "quillon-db: " << count << " members generated in " << shown << " (member references from " << first
                << ")\n";
    } else {
      rc = Dicts(*c);
    }
    c->Close();
    // Printed only once the whole batch has run: a failure leaves standard output empty.
    std::cout << rows << std::flush;
    if (!std::cout)
      throw quillon::Error(quillon::err::kInvalidCall, "The rows could not be written to standard output.",
                           "quillon-db");
    return rc;
  } catch (...) {
    // Every failure as a numbered error; database errors never carry a password.
    try {
      quillon::RethrowAsError("quillon-db");
    } catch (const quillon::Error& e) {
      std::cerr << "quillon-db: " << command << " failed on " << shown << ": error " << e.number() << ": "
                << e.description() << '\n';
    } catch (...) {
      std::cerr << "quillon-db: " << command << " failed on " << shown << "\n";
    }
    return kFailed;
  }
}
