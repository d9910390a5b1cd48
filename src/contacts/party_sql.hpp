// Private header: pieces of the SQL text that the party and telephone operations of `address`
// splice together, and the checks that keep a statement from failing half-way through a
// sequence (after a main flag was already cleared).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::party_sql {

inline constexpr const char* kSource = "quillon.address";

// "'" + SqlQuote(value) + closing, or nullText when the value is empty.
std::string QuotedOr(std::string_view value, std::string_view closing, std::string_view nullText);
// The decimal text + closing, or nullText when the reference is below 1.
std::string RefOr(int32_t ref, std::string_view closing, std::string_view nullText);
// True for "getdate()" in any letter case: the database's own clock is meant.
bool IsGetDate(std::string_view value);
// An identity as the helpers return it (a number, or false/null when nothing was stored) as a
// reference; 0 when nothing was stored.
int32_t IdentityOf(const Variant& identity);

// Refuses (error 5) a text that its column cannot hold: more characters than `width`, or a
// NUL character, which no SQL text literal carries. `width` 0 checks only the NUL.
void CheckText(std::string_view operation, std::string_view argument, std::string_view value, size_t width);
// Refuses a date text the database does not read as a datetime, by asking the database; the
// empty text and getdate() pass. The failure keeps the database's number and names the argument.
void CheckDateText(std::string_view operation, std::string_view argument, const std::string& value);

}  // namespace quillon::party_sql
