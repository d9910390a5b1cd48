// Private header: the application-defined SQL functions and collations of the embedded
// backend, and the datetime rules they share with the translator and the results.
//
// Datetime values are stored as text in one canonical form, "YYYY-MM-DD HH:MM:SS.mmm", so
// that text comparison and ordering are date comparison and ordering.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace quillon::db::sqlite {

// Collation of text columns: letter case ignored (ASCII and Latin-1) and trailing blanks
// ignored, like SQL Server's default collation.
inline constexpr const char* kCollation = "sqlserver_ci";

struct DateTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const DateTime&) const = default;
};

// Reads a text the way a datetime column accepts it: ISO ("2005-01-31", "2005-01-31 14:30:05.123",
// "2005-01-31T14:30:05"), "20050131" with an optional time, numeric dates in the regional order
// ("31/01/2005"), month names ("31-Jan-2005", "31 January 2005"), or a time alone (on
// 1900-01-01). The empty text is 1900-01-01 as in SQL Server. Nothing for an impossible or
// unreadable date.
std::optional<DateTime> ParseDateTime(std::string_view text);
// The canonical stored text.
std::string FormatCanonical(const DateTime& d);
// True when `text` is exactly in the canonical form.
bool IsCanonical(std::string_view text);
Date ToVariantDate(const DateTime& d);
DateTime FromVariantDate(Date d);
// The server's local time now (the regional clock, so tests can fix it).
DateTime NowLocal();
// The canonical text of a date text, or the SQL Server conversion error (err::kDatabase).
std::string CanonicalOrThrow(std::string_view text);

// A datetime rounded to the steps SQL Server's datetime keeps (.000, .003, .007 of a second).
DateTime RoundToDatetime(const DateTime& d);

// x rounded half away from zero to `digits` places (negative: tens, hundreds, ...), read at 15
// significant digits so that 2.675 is 2.675 and not the binary fraction below it.
double RoundHalfAway(double x, int digits);

inline constexpr const char* kTruncated = "String or binary data would be truncated.";
inline constexpr const char* kDateConversionFailed =
    "Conversion failed when converting date and/or time from character string.";

// Scope of SCOPE_IDENTITY(): the identity the last INSERT of the running batch produced.
struct IdentityScope {
  bool has = false;
  int64_t value = 0;
};

// Registers sqlserver_identity(), @@IDENTITY, answering from `session`.
void RegisterSessionIdentity(sqlite3* db, IdentityScope* session);
// Registers the collation and the functions that a stored schema (a column's collation or
// default, a view, a trigger) may use; also what the loadable extension libquillon_sqlite
// registers in other SQLite hosts. Returns SQLITE_OK, or the first failure's code.
int RegisterSchemaFunctions(sqlite3* db);
// Registers everything an engine connection uses: the above and SCOPE_IDENTITY() of `scope`.
void RegisterFunctions(sqlite3* db, IdentityScope* scope);
// REPLICATE, SPACE, STUFF, CHAR, ASCII and the helpers of DATENAME and DATALENGTH (sqlite_text_functions.cpp);
// part of RegisterSchemaFunctions. Returns SQLITE_OK, or the first failure's code.
int RegisterTextFunctions(sqlite3* db);

}  // namespace quillon::db::sqlite
