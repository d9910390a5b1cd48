// Test helpers: whether unixODBC knows a driver by name (tests through the SQLite ODBC driver
// skip when it is not registered as "SQLite3"), and that driver on a quillon database file.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace quillon::testing {

inline bool OdbcDriverRegistered(const std::string& wanted) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR name[256], attrs[1024];
  SQLSMALLINT nameLen = 0, attrsLen = 0;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen));
       dir = SQL_FETCH_NEXT)
    found = found || wanted == reinterpret_cast<char*>(name);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

// The SQLite ODBC driver ("SQLite3") on the quillon database file at `path`, with the built
// extension libquillon_sqlite loaded (LoadExt), so that text columns compare without regard to
// letter case as in the engine and every stored default and index works.
inline std::string SqliteOdbcConnectionString(const std::string& path) {
  return "Driver=SQLite3;Database=" + path + ";LoadExt=" + QUILLON_SQLITE_EXTENSION + ";";
}

}  // namespace quillon::testing
