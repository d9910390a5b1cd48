/*
 * Checks database paths, sets up WAL mode on a connection and creates new database files.
 * CreateDatabase goes through all of it: options, path check, open, PrepareWriter, one write,
 * close. The path is checked before SQLite sees it, because SQLite gives names such as :memory: a
 * meaning of their own. Failures are thrown as Error.
 */
#include "db/sqlite/sqlite_files.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <quillon/quillon.hpp>

#include "db/connection_string.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "core/text.hpp"

namespace quillon::db::sqlite {
namespace {

// Upper bound of the -wal file after a checkpoint; any limit also makes SQLite empty the file
// when the last connection closes, where it would otherwise keep its full size.
constexpr const char* kWalSizeLimit = "PRAGMA journal_size_limit=67108864";

Error PathError(const std::string& path, const std::string& what) {
  return Error(err::kDatabase, "The embedded database \"" + path + "\" " + what, kSource);
}

void Run(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw SqliteError(db, sqlite3_extended_errcode(db));
}

std::string JournalMode(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::string mode;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      mode = text::LCase(t ? reinterpret_cast<const char*>(t) : "");
      rc = SQLITE_OK;
    }
  }
  // Comes before the throw, which would otherwise leak the statement.
  sqlite3_finalize(st);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw SqliteError(db, sqlite3_extended_errcode(db));
  return mode;
}

}  // namespace

void CheckDatabasePath(const std::string& path, bool mayBeMissing) {
  if (path.empty()) throw Error(err::kDatabase, "The connection string names no Data Source.", kSource);
  if (path.find('\0') != std::string::npos)
    throw Error(err::kDatabase, "The Data Source path holds a NUL character.", kSource);
  if (path == ":memory:" || text::IEquals(path.substr(0, 5), "file:"))
    throw PathError(path, "is not a file path: URIs (file:...) and :memory: are not opened.");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    // ENOTDIR means that a parent in the path is itself a file.
    if ((e == ENOENT || e == ENOTDIR) && mayBeMissing) return;
    if (e == ENOENT || e == ENOTDIR)
      throw PathError(path, "does not exist; a database is created by \"quillon-db init\", never by opening it.");
    throw PathError(path, std::string("cannot be reached: ") + std::strerror(e) + ".");
  }
  if (S_ISDIR(st.st_mode)) throw PathError(path, "is a directory, not a database file.");
  if (!S_ISREG(st.st_mode)) throw PathError(path, "is not a regular file (a device, pipe or socket).");
}

void PrepareWriter(sqlite3* db) {
  // Keeps the -wal file in place when the last connection closes.
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  Run(db, kWalSizeLimit);
  // Asks first and switches only if needed, since the change needs the database to itself while
  // the question does not.
  if (JournalMode(db, "PRAGMA journal_mode") != "wal" && JournalMode(db, "PRAGMA journal_mode=WAL") != "wal")
    throw Error(err::kDatabase, "The embedded database could not be switched to WAL mode.", kSource);
}

void CreateDatabase(const std::string& connectionString) {
  const EmbeddedOptions options = EmbeddedDatabaseOptions(connectionString);
  if (options.readOnly) throw Error(err::kDatabase, "A database cannot be created with Mode=ReadOnly.", kSource);
  CheckDatabasePath(options.path, true);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(options.path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) throw SqliteError(db, rc);
    // SQLite falls back to read-only access when the file cannot be opened for writing, and still
    // reports success.
    if (sqlite3_db_readonly(db, "main") == 1) throw PathError(options.path, "may only be read; it was not set up.");
    PrepareWriter(db);
    // A new database file stays empty, and so without the WAL mark in its header, until the
    // first write: write once.
    Run(db, "BEGIN IMMEDIATE; CREATE TABLE quillon_created (x int); DROP TABLE quillon_created; COMMIT");
  } catch (...) {
    // A failed open usually leaves a handle too, and it must be closed; closing a null one does
    // nothing.
    sqlite3_close_v2(db);
    throw;
  }
  sqlite3_close_v2(db);
}

}  // namespace quillon::db::sqlite
