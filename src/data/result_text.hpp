// Private header: a result's values as text, the way the data helpers and quillon-db show them.
#pragma once

#include <quillon/quillon.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"

namespace quillon {

// The text GetSingleValue makes of a value before trimming: a text as it is, a number in
// decimal, a date in the regional settings, a boolean as True/False; nothing for null/empty.
std::optional<std::string> ValueText(const Variant& v);

// A field for a tab-separated line: tab, line feed, carriage return and backslash written
// as \t, \n, \r and \\.
std::string EscapeField(std::string_view text);

// Every row left in `r`, one line each with the values tab-separated (NULL for null), after a
// line of the column names when `header`. Every line ends in "\n".
std::string FormatRows(db::Result& r, bool header = true);

}  // namespace quillon
