// The SQL Server text functions the embedded backend adds to SQLite: REPLICATE, SPACE, STUFF,
// CHAR and ASCII in the single-byte code page, the names DATENAME gives, and DATALENGTH's byte
// counts. Texts are UTF-8 and counted in characters, as the varchar and nvarchar values they
// stand for are.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_values.hpp"

namespace quillon::db::sqlite {
namespace {

// The longest varchar value a function returns without a (max) argument.
constexpr int64_t kMaxVarchar = 8000;

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// REPLICATE(text, n): the text n times; null for a negative n.
void FnReplicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return sqlite3_result_null(ctx);
  const std::string_view s = TextOf(argv[0]);
  const auto chars = static_cast<int64_t>(text::Length(s));
  const int64_t times = chars ? std::min(n, (kMaxVarchar + chars - 1) / chars) : 0;
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (int64_t k = 0; k < times; ++k) out.append(s);
  if (times * chars > kMaxVarchar) out = text::Left(out, kMaxVarchar);
  ResultText(ctx, out);
}

// SPACE(n): n blanks; null for a negative n.
void FnSpace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const int64_t n = sqlite3_value_int64(argv[0]);
  if (n < 0) return sqlite3_result_null(ctx);
  ResultText(ctx, std::string(static_cast<size_t>(n < kMaxVarchar ? n : kMaxVarchar), ' '));
}

// STUFF(text, start, length, insert): `length` characters from `start` replaced by `insert`.
// Null when start is before the first or after the last character or length is negative; a
// null insert deletes.
void FnStuff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
  const std::string_view s = TextOf(argv[0]);
  const int64_t start = sqlite3_value_int64(argv[1]), length = sqlite3_value_int64(argv[2]);
  const auto chars = static_cast<int64_t>(text::Length(s));
  if (start < 1 || start > chars || length < 0) return sqlite3_result_null(ctx);
  const size_t from = text::Offset(s, static_cast<size_t>(start - 1));
  const size_t to = text::Offset(s, static_cast<size_t>(start - 1 + (length < chars ? length : chars)));
  std::string out(s.substr(0, from));
  if (sqlite3_value_type(argv[3]) != SQLITE_NULL) out.append(TextOf(argv[3]));
  out.append(s.substr(to));
  ResultText(ctx, out);
}

// CHAR(n): the character of code n in the single-byte code page (Windows-1252); null outside
// 0..255.
void FnChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int64_t n = sqlite3_value_int64(argv[0]);
  if (n < 0 || n > 255) return sqlite3_result_null(ctx);
  ResultText(ctx, text::Chr(static_cast<int>(n)));
}

// ASCII(text): the code of its first character in the same code page, 63 ('?') for one the
// code page lacks; null for null or the empty text.
void FnAscii(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextOf(argv[0]);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || s.empty()) return sqlite3_result_null(ctx);
  char32_t c = 0;
  sqlite3_result_int(ctx, text::Cp1252Code(text::SequenceAt(s, 0, &c) ? c : 0xFFFD));
}

// sqlserver_datename(unit, n): DATENAME from the DATEPART number of the same unit. Months and
// week days by their English names (week days counted from Sunday = 1), other parts as text.
void FnDateName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
  static const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const std::string unit = text::LCase(TextOf(argv[0]));
  const int64_t n = sqlite3_value_int64(argv[1]);
  if ((unit == "month" || unit == "mm" || unit == "m") && n >= 1 && n <= 12) return ResultText(ctx, kMonths[n - 1]);
  if ((unit == "weekday" || unit == "dw" || unit == "w") && n >= 1 && n <= 7) return ResultText(ctx, kDays[n - 1]);
  ResultText(ctx, std::to_string(n));
}

// Bytes of a value of a declared type ("int", "nvarchar(20)"); 0 when the type says nothing.
int64_t FixedBytes(std::string_view type, int64_t& perChar) {
  const std::string t = text::LCase(type);
  const size_t paren = t.find('(');
  const std::string base = t.substr(0, paren);
  const int64_t n = paren == std::string::npos ? -1 : std::atoll(t.c_str() + paren + 1);
  perChar = 0;
  if (base == "nvarchar" || base == "ntext" || base == "sysname") perChar = 2;
  if (base == "varchar" || base == "text") perChar = 1;
  if (base == "char") return n > 0 ? n : 1;
  if (base == "nchar") return 2 * (n > 0 ? n : 1);
  if (base == "int" || base == "integer" || base == "real" || base == "smalldatetime" || base == "smallmoney") return 4;
  if (base == "bigint" || base == "float" || base == "datetime" || base == "money") return 8;
  if (base == "smallint") return 2;
  if (base == "tinyint" || base == "bit") return 1;
  if (base == "date") return 3;
  if (base == "uniqueidentifier") return 16;
  if (base == "decimal" || base == "numeric") {
    const int64_t p = n > 0 ? n : 18;
    return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
  }
  return 0;
}

// sqlserver_datalength(value, type): DATALENGTH. `type` is the declared type of a column, or
// "nvarchar" for an N'...' literal; otherwise the value decides: a text is varchar (one byte a
// character in the single-byte code page), a whole number an int (bigint beyond its range), a
// fraction a float.
void FnDataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int vt = sqlite3_value_type(argv[0]);
  if (vt == SQLITE_NULL) return sqlite3_result_null(ctx);
  int64_t perChar = 0;
  if (const int64_t fixed = FixedBytes(TextOf(argv[1]), perChar)) return sqlite3_result_int64(ctx, fixed);
  if (vt == SQLITE_BLOB) return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
  if (!perChar && vt == SQLITE_INTEGER) {
    const int64_t v = sqlite3_value_int64(argv[0]);
    return sqlite3_result_int64(ctx, v >= INT32_MIN && v <= INT32_MAX ? 4 : 8);
  }
  if (!perChar && vt == SQLITE_FLOAT) return sqlite3_result_int64(ctx, 8);
  const std::string_view s = TextOf(argv[0]);
  if (perChar == 2) return sqlite3_result_int64(ctx, 2 * static_cast<int64_t>(text::ToUtf16(s).size()));
  sqlite3_result_int64(ctx, static_cast<int64_t>(text::Length(s)));
}

int Add(sqlite3* db, const char* name, int argc, void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
  return sqlite3_create_function_v2(db, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn, nullptr, nullptr,
                                    nullptr);
}

}  // namespace

int RegisterTextFunctions(sqlite3* db) {
  int rc = SQLITE_OK;
  for (const int r : {Add(db, "replicate", 2, FnReplicate), Add(db, "space", 1, FnSpace), Add(db, "stuff", 4, FnStuff),
                      Add(db, "char", 1, FnChar), Add(db, "ascii", 1, FnAscii),
                      Add(db, "sqlserver_datename", 2, FnDateName), Add(db, "sqlserver_datalength", 2, FnDataLength)})
    if (rc == SQLITE_OK) rc = r;
  return rc;
}

}  // namespace quillon::db::sqlite
