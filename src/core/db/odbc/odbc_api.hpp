// Private header: the ODBC calls the backend makes, gathered in one table so that the whole
// backend runs either against unixODBC or against a scripted stand-in in tests; the UTF-8 <->
// UTF-16 conversions of text crossing the API; and an owning statement handle.
//
// Everything here belongs to the thread that owns the connection.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon::db::odbc {

static_assert(sizeof(SQLWCHAR) == 2, "the backend expects 16-bit SQLWCHAR (unixODBC)");

struct Api {
  SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*DriverConnectW)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                              SQLUSMALLINT);
  SQLRETURN (*SetConnectAttr)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*Disconnect)(SQLHDBC);
  SQLRETURN (*GetConnectAttr)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN (*ExecDirectW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
  SQLRETURN (*NumResultCols)(SQLHSTMT, SQLSMALLINT*);
  SQLRETURN (*DescribeColW)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                            SQLSMALLINT*, SQLSMALLINT*);
  SQLRETURN (*Fetch)(SQLHSTMT);
  SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*MoreResults)(SQLHSTMT);
  SQLRETURN (*BindParameter)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                             SQLPOINTER, SQLLEN, SQLLEN*);
  SQLRETURN (*GetDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                           SQLSMALLINT*);
};

// The table of the real driver manager.
const Api& DriverManager();

using WideString = std::basic_string<SQLWCHAR>;
WideString Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(const SQLWCHAR* s, size_t units);
inline std::string Narrow(const WideString& s) { return Narrow(s.data(), s.size()); }

// An allocated statement; freeing it discards pending results.
class Statement {
 public:
  Statement(const Api& api, SQLHSTMT h) : api_(&api), h_(h) {}
  ~Statement() { Free(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const { return h_; }
  const Api& api() const { return *api_; }
  void Free() {
    if (h_ != SQL_NULL_HSTMT) api_->FreeHandle(SQL_HANDLE_STMT, h_);
    h_ = SQL_NULL_HSTMT;
  }

 private:
  const Api* api_;
  SQLHSTMT h_;
};

}  // namespace quillon::db::odbc
