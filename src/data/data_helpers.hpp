// Private header: the data-access helpers nearly all database work goes through. Each stores
// a non-empty connectionString into the thread's context, opens a connection from the
// thread's string, does one thing and closes it again.
#pragma once

#include <quillon/quillon.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Runs one statement; no result is read. Failures propagate.
void ExecuteSql(const std::string& sql, const std::string& connectionString = {});
// The trimmed text of the first column of the first row, or false (no row, null, blank).
Variant GetSingleValue(const std::string& sql, const std::string& connectionString = {});
// As GetSingleValue, with the empty text in place of false.
std::string GetSingleText(const std::string& sql, const std::string& connectionString = {});
// Runs one INSERT and returns the identity it produced (null when none), or false on any
// failure after the connection opened; a failure to open propagates.
Variant InsertAndGetIdentity(const std::string& sql, const std::string& connectionString = {});
// As above; `failure` receives the error that made the result false (the driver's message,
// masked as every error text is) and is cleared when the statement ran.
Variant InsertAndGetIdentity(const std::string& sql, std::optional<Error>& failure,
                             const std::string& connectionString = {});
// A reference as an identity helper returned it: false (a failed insert), null and empty
// count as 0, anything else is read as a 32-bit integer.
int32_t IdentityOf(const Variant& identity);
// Doubles every apostrophe.
std::string SqlQuote(std::string_view value);

}  // namespace quillon
