// Private header: the ODBC calls the backend makes, gathered in one table so that the whole
// backend runs either against unixODBC or against a scripted stand-in in tests; the UTF-8 <->
// UTF-16 conversions of text crossing the API; and an owning statement handle.
//
// Text reaches a driver exactly or not at all. The driver manager hands narrow text to a
// narrow driver and wide text to a wide one untouched, but converts between the two through
// the process's locale when the application and the driver differ, and that conversion is
// lossy (characters it cannot convert keep the low byte of their UTF-16 unit, so U+0127 becomes
// an apostrophe). So the backend asks which entry points the connected driver has and speaks
// its encoding: UTF-8 through the narrow calls to a narrow driver, UTF-16 through the W calls
// to a wide one.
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

// The text encoding a connected driver speaks.
enum class Encoding {
  Unknown,  // not (yet) known: nothing but ASCII may cross
  Narrow,   // UTF-8 through SQLExecDirect, SQLDescribeCol, SQLGetDiagRec, SQL_C_CHAR
  Wide,     // UTF-16 through SQLExecDirectW, SQLDescribeColW, SQLGetDiagRecW, SQL_C_WCHAR
};

// The formatter cannot settle on one layout for these pointer members.
// clang-format off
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
  SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  SQLRETURN (*DescribeCol)(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                           SQLSMALLINT*, SQLSMALLINT*);
  SQLRETURN (*GetDiagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                          SQLSMALLINT*);
  SQLRETURN (*GetInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
  SQLRETURN (*EndTran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
  // The encoding of the driver a connection made with `connectionString` is using (after
  // SQLDriverConnect succeeded); Unknown when that cannot be told.
  Encoding (*DriverEncoding)(SQLHDBC, std::string_view connectionString);
};
// clang-format on

// The table of the real driver manager.
const Api& DriverManager();

using WideString = std::basic_string<SQLWCHAR>;
// Invalid UTF-8 becomes U+FFFD; for texts the backend made itself and for tests.
WideString Widen(std::string_view utf8);
// The exact UTF-16 form of a text; raises err::kInvalidCall, naming `what`, when the text is
// no valid UTF-8 (it could not reach a wide driver as given).
WideString WidenExact(std::string_view utf8, std::string_view what);

// What a driver library exports: Wide when it has every W entry point the backend calls,
// else Narrow when it has every narrow one, else Unknown. `library` is the file the dynamic
// loader has already loaded (it is not loaded here).
Encoding LibraryEncoding(const std::string& library);
// The driver library a connection string names (Driver= a registered name or a path, or
// DSN= a data source), as unixODBC resolves it; empty when it cannot be told (FILEDSN=, a
// default data source, an unknown name).
std::string DriverLibrary(std::string_view connectionString);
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
