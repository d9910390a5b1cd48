// The driver manager's call table and the text conversions at the API boundary.
#include "core/db/odbc/odbc_api.hpp"

#include "core/text.hpp"

namespace quillon::db::odbc {

// Supplies the ODBC call table, which is filled by position and so depends on the member order of
// Api, and converts text between UTF-8 and the 16-bit units ODBC takes.
const Api& DriverManager() {
  static const Api api{
      SQLAllocHandle, SQLFreeHandle,   SQLSetEnvAttr, SQLDriverConnectW, SQLSetConnectAttr, SQLDisconnect,
      SQLGetConnectAttr, SQLExecDirectW, SQLNumResultCols, SQLDescribeColW, SQLFetch,
      SQLGetData,     SQLMoreResults,  SQLBindParameter, SQLGetDiagRecW,
  };
  return api;
}

WideString Widen(std::string_view utf8) {
  std::u16string u = text::ToUtf16(utf8);
  return WideString(u.begin(), u.end());
}

std::string Narrow(const SQLWCHAR* s, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal. The extra step of i
      // skips the low half just used.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace quillon::db::odbc
