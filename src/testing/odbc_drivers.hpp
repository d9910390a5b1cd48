// Test helper: whether unixODBC knows a driver by name (tests through the SQLite ODBC driver
// skip when it is not registered as "SQLite3").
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

}  // namespace quillon::testing
