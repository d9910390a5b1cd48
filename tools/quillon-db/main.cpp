// quillon-db: sets up a quillon database.
//
//   quillon-db init CONNECTION    create the schema (and on a server the stored procedures);
//                                 an embedded database file is created when missing
//   quillon-db seed CONNECTION    load the demo data set into a new schema
//   quillon-db dicts CONNECTION   list the entries of the two application dictionaries
//   quillon-db --version          print the library version
//   quillon-db classes            print the reference of every class (docs/api.md); fails
//                                 when a member has no description
//
// CONNECTION is "Data Source=/path/file.db" for the embedded engine or an ODBC string
// ("Driver=...;Server=...;Database=...;UID=...;PWD=..."). Exit codes: 0 done, 1 the database
// refused or failed, 2 wrong usage. Passwords are never printed.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <quillon/version.hpp>

#include "core/dispatch.hpp"
#include "db/database.hpp"
#include "embedded_sql.hpp"
#include "tools/db_setup.hpp"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void Usage(std::ostream& out) {
  out << "usage: quillon-db COMMAND CONNECTION\n"
         "       quillon-db --version\n"
         "       quillon-db classes\n"
         "\n"
         "commands:\n"
         "  init    create the quillon schema in a database that has none of its tables\n"
         "          (an embedded database file is created when it does not exist)\n"
         "  seed    load the demo data set (lookups, web texts, settings, members, a report,\n"
         "          mail-merge fields, a CPD programme) into a newly created schema\n"
         "  dicts   list the DictShowText and DictWebConfig entries the tables give\n"
         "  classes print the Markdown reference of every class (docs/api.md)\n"
         "\n"
         "CONNECTION is \"Data Source=/path/demo.db\" (embedded), an ODBC connection string\n"
         "containing Driver= or DSN=, or Provider=SQLOLEDB;Data Source=<server>;... for SQL Server.\n";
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
  if (args.size() != 2) {
    Usage(std::cerr);
    return kUsage;
  }
  std::string_view command = args[0];
  if (command != "init" && command != "seed" && command != "dicts") {
    std::cerr << "quillon-db: unknown command \"" << command << "\"\n";
    Usage(std::cerr);
    return kUsage;
  }
  const std::string connectionString(args[1]);
  const std::string shown = quillon::db::RedactConnectionString(connectionString);
  try {
    // Only init makes a database file; seed and dicts need an existing database.
    if (command == "init") quillon::tools::CreateDatabaseFile(connectionString);
    std::unique_ptr<quillon::db::Connection> c = quillon::db::Open(connectionString);
    int rc = kOk;
    if (command == "init") {
      quillon::tools::InitSchema(*c, quillon::tools::Embedded_schema(), quillon::tools::Embedded_procedures());
      std::cout << "quillon-db: schema created in " << shown << '\n';
    } else if (command == "seed") {
      quillon::tools::SeedSummary s = quillon::tools::SeedDemo(*c);
      std::cout << "quillon-db: demo data loaded into " << shown << ": " << s.lookups << " lookups, " << s.webTexts
                << " web texts, " << s.settings << " settings, " << s.individuals << " individuals, " << s.organisations
                << " organisation, " << s.locations << " locations, " << s.reports << " report\n";
    } else {
      rc = Dicts(*c);
    }
    c->Close();
    return rc;
  } catch (const quillon::Error& e) {
    // Database errors never carry the connection string or a password.
    std::cerr << "quillon-db: " << command << " failed on " << shown << ": " << e.description() << " (error "
              << e.number() << ")\n";
    return kFailed;
  } catch (const std::exception& e) {
    std::cerr << "quillon-db: " << command << " failed: " << e.what() << '\n';
    return kFailed;
  }
}
