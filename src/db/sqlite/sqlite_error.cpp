/*
 * Turns SQLite's result codes and messages into quillon::Error. SqliteError chooses the error
 * number by how the message begins, so its tests must run before anything is put in front of the
 * text. NotSupported writes the prefix that SqliteError looks for; this way a construct refused
 * while a statement runs gets the same number as one refused earlier.
 */
#include "db/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

#include <string>

namespace quillon::db::sqlite {
namespace {
constexpr const char* kNotSupportedPrefix = "The embedded database cannot run this SQL construct: ";
}

Error SqliteError(sqlite3* db, int rc) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // An error a dialect function raised while the statement ran: SQL Server's message.
  if (message.rfind(kDialectMessageMark, 0) == 0) {
    message.erase(0, std::string_view(kDialectMessageMark).size());
    const int number = message.rfind(kNotSupportedPrefix, 0) == 0 ? err::kNotSupported : err::kDatabase;
    return Error(number, message, kSource);
  }
  // Extended codes keep the primary code in their low byte: SQLITE_BUSY_RECOVERY is 261, and 261 &
  // 0xff is 5, SQLITE_BUSY.
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    message += "; another connection held the database for longer than the busy timeout";
  // SQLite's own limits on nesting, met before the dialect's (sqlite_parser.hpp).
  if (message.rfind("parser stack overflow", 0) == 0 || message.rfind("Expression tree is too large", 0) == 0)
    return Error(err::kDatabase, kNestedTooDeeply, kSource);
  message += " (code " + std::to_string(rc) + ")";
  if (message.rfind("no such function:", 0) == 0 || message.rfind(kNotSupportedPrefix, 0) == 0)
    return Error(err::kNotSupported, message, kSource);
  return Error(err::kDatabase, message, kSource);
}

Error NotSupported(std::string_view construct) {
  return Error(err::kNotSupported, kNotSupportedPrefix + std::string(construct), kSource);
}

bool IsFatal(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
      return true;
    default:
      return false;
  }
}

}  // namespace quillon::db::sqlite
