// The engine's text functions (db/sqlite/sqlite_text_functions.cpp), part of the schema
// functions, built for the extension as host_functions.cpp is.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include "db/sqlite/sqlite_text_functions.cpp"
