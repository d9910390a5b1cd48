/* Test support: a loadable SQLite extension giving a plain SQLite file the GETDATE() of the
   SQL Server dialect, so that statements the library writes with it run unchanged through
   the SQLite ODBC driver (connection option LoadExt=<this module>). The time is the local
   clock in the embedded engine's stored form, "YYYY-MM-DD HH:MM:SS.mmm". */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdio.h>
#include <time.h>

static void GetDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
  struct timespec now;
  struct tm local;
  char text[64];
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000L);
  sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, NULL, GetDate, NULL, NULL);
}
