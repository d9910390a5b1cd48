// libquillon_sqlite: the embedded engine's collation and functions as a loadable SQLite
// extension, so that the sqlite3 shell, the SQLite ODBC driver or any other SQLite host can
// query, change, check, vacuum and dump a quillon database file. Entry point
// sqlite3_quillonsqlite_init, the name SQLite derives from the file name.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <quillon/quillon.hpp>

#include "core/regional.hpp"
#include "db/sqlite/sqlite_functions.hpp"

extern "C" __attribute__((visibility("default"))) int sqlite3_quillonsqlite_init(sqlite3* db, char** error,
                                                                                 const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  // The date functions read the regional settings (the settings file of the installation, or
  // QUILLON_CONFIG): a broken one is reported here, not in the middle of a statement.
  try {
    quillon::regional::Format(quillon::regional::Now());
  } catch (const quillon::Error& e) {
    if (error) *error = sqlite3_mprintf("quillon: %s", e.description().c_str());
    return SQLITE_ERROR;
  }
  const int rc = quillon::db::sqlite::RegisterSchemaFunctions(db);
  if (rc != SQLITE_OK && error)
    *error = sqlite3_mprintf("quillon: the collation and functions could not be registered: %s", sqlite3_errstr(rc));
  return rc;
}
