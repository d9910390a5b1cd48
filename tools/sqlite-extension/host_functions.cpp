// The engine's functions and collation (db/sqlite/sqlite_functions.cpp) built for the
// extension: with sqlite3ext.h first, every sqlite3_* call in them goes through the routines
// the host hands to the entry point, so the extension works with whatever copy of SQLite the
// host links, and links none itself.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include "db/sqlite/sqlite_functions.cpp"
