// The engine's error texts (db/sqlite/sqlite_error.cpp), which the functions use, built for
// the extension as host_functions.cpp is.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include "db/sqlite/sqlite_error.cpp"
