// Private header: the database files of the embedded backend — which paths it opens, the one
// call that creates a database, and the journal settings every writer uses.
//
// A connection opens an existing file only. Its path is a plain file name: "file:" URIs and
// ":memory:" are refused (this SQLite build would honour URI options such as "mode=rwc" in
// any name that starts with "file:"), as are a path holding a NUL, a directory and anything
// that is not a regular file (devices, pipes, sockets).
//
// Databases run in WAL mode, which is stored in the file when it is created, so opening never
// needs to write. Writers keep the -wal and -shm files when they close (the -wal emptied):
// SQLite can only read a WAL database where those files exist or can be created, so this is
// what lets a process that may only read the file and its folder read the database.
#pragma once

#include <string>

struct sqlite3;

namespace quillon::db::sqlite {

// Throws err::kDatabase (naming the path) for a path a connection does not open; a missing
// file is refused too unless `mayBeMissing`.
void CheckDatabasePath(const std::string& path, bool mayBeMissing);

// For a connection that writes: keep the -wal and -shm files at close, and switch a database
// that is not in WAL mode (made elsewhere) to it.
void PrepareWriter(sqlite3* db);

// Creates the database "Data Source=<path>" names: an empty database in WAL mode, or, when
// the file exists, that file left as it is (it must be a database). Only the quillon-db tool
// and the tests' fixtures call this; no connection string makes Open() create a file.
void CreateDatabase(const std::string& connectionString);

}  // namespace quillon::db::sqlite
