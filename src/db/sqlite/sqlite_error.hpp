// Private header: the one place where SQLite result codes become quillon::Error.
#pragma once

#include <quillon/quillon.hpp>

#include <string_view>

struct sqlite3;

namespace quillon::db::sqlite {

inline constexpr const char* kSource = "quillon.db.sqlite";

// SQL Server's message for a statement nested or chained beyond what the engine parses.
inline constexpr const char* kNestedTooDeeply =
    "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries.";

// The mark before a message a dialect function raises while a statement runs (a conversion
// that fails, a truncation): SQL Server's text, passed on without SQLite's code.
inline constexpr const char* kDialectMessageMark = "\x02";

// "<SQLite's message> (code N)" as err::kDatabase; a call of a function SQLite does not know
// becomes err::kNotSupported; a dialect function's message is passed on as it stands. The
// message is the connection's current one when `db` is given.
Error SqliteError(sqlite3* db, int rc);
// A SQL construct the embedded engine cannot run.
Error NotSupported(std::string_view construct);
// True for codes after which the connection must not serve again.
bool IsFatal(int rc);

}  // namespace quillon::db::sqlite
