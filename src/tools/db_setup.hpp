// Private header: setting up a quillon database — creating the schema, loading the demo data
// set and reading the rows the application's two dictionaries are filled from. Used by the
// quillon-db tool, the demo and the tests. Every function works on a connection the caller
// opened (embedded or ODBC) and throws quillon::Error on failure; none prints anything.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.hpp"

namespace quillon::tools {

// The batches of a script: the text between lines that hold only GO (letter case and blanks
// around it ignored). Batches that hold only blanks and comments are left out.
std::vector<std::string> SplitBatches(std::string_view script);

// Names of the tables a schema script creates, in script order.
std::vector<std::string> TablesInScript(std::string_view schemaSql);

// Those of `tables` that exist in the database (names compared without letter case).
std::vector<std::string> ExistingTables(db::Connection& c, const std::vector<std::string>& tables);

// For "init": creates the database file an embedded connection string ("Data Source=<path>")
// names, an empty database in WAL mode, and leaves an existing file as it is. A server
// string is left alone: its database must exist. The one way a database file is made.
void CreateDatabaseFile(const std::string& connectionString);

// The connection string the tool opens in place of `connectionString`, so that no command
// creates a database it was not asked to: the SQLite ODBC driver makes an empty file for a
// Database= path that does not exist, so for that driver a missing file is refused
// (err::kDatabase, naming the path) and NoCreat=1 is added when the string has no NoCreat.
// Any other string is returned as it is (the embedded engine never creates a file on open).
std::string WithoutFileCreation(const std::string& connectionString);

// For "query": runs the batch and formats its last result set that has columns with
// FormatRows (data/result_text.hpp), after a header line when `header`; empty when no
// statement of the batch returns rows.
std::string LastResultSetText(db::Connection& c, std::string_view sql, bool header);

// For "check": the problems PRAGMA integrity_check reports for the embedded database the
// connection string names, opened read-only; empty when it is sound. A database too damaged
// for the check to run raises err::kDatabase with SQLite's message, as does a missing file.
std::vector<std::string> IntegrityProblems(const std::string& connectionString);

// Creates the schema in a database that holds none of its tables; refuses (err::kInvalidCall,
// naming the tables found) otherwise. On a server (ODBC) it also creates the stored procedures
// from `proceduresSql`; the embedded engine has them built in.
void InitSchema(db::Connection& c, std::string_view schemaSql, std::string_view proceduresSql);

// What SeedDemo stored, for the tool's message.
struct SeedSummary {
  int lookups = 0;
  int webTexts = 0;
  int settings = 0;
  int individuals = 0;
  int organisations = 0;
  int locations = 0;
  int reports = 0;
};

// Loads the demo data set into a freshly created schema; refuses (err::kInvalidCall) when the
// schema is missing or already holds members or settings.
SeedSummary SeedDemo(db::Connection& c);

// For "generate": adds `count` individual members to a seeded database, each with a home
// location (linked as the main one) and a home e-mail address, in one transaction: names and
// addresses made from fixed lists, a postcode and an e-mail address of each member's own.
// `c` is open on `connectionString`. The embedded engine gets prepared statements on a
// connection of its own, then ANALYZE for the planner; a server gets multi-row
// INSERTs whose identities follow the largest reference already stored, so the database must
// not be written by anyone else meanwhile. Refuses (err::kInvalidCall) a count below 1 or
// above 1,000,000, or a database without the demo lookups. Returns the member reference of
// the first member added.
int32_t GenerateMembers(db::Connection& c, const std::string& connectionString, int32_t count);

// The entries of the application's dictionaries as the tables give them: DictShowText keys are
// web_text_area + web_text_label + text_id (decimal), values the wording (possibly null);
// DictWebConfig keys are global_config, values the setting. In key order of the tables.
struct DictionaryRows {
  std::vector<std::pair<std::string, Variant>> showText;
  std::vector<std::pair<std::string, Variant>> webConfig;
};
DictionaryRows ReadDictionaryRows(db::Connection& c);

// Keys that occur more than once in a list of dictionary rows (exact comparison); the
// application's dictionary would keep only one of them.
std::vector<std::string> DuplicateKeys(const std::vector<std::pair<std::string, Variant>>& rows);

}  // namespace quillon::tools
