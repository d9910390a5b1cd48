// Private header: the number reading and writing behind Variant's conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::detail {

// A number in the platform's text form, or nothing; raises 6 when it is too large.
std::optional<double> ParseNumber(std::string_view s);
// The platform's text of a double: up to 15 significant digits, "1E+20" style exponents.
std::string FormatDouble(double v);

}  // namespace quillon::detail
