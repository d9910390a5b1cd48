// Variant conversions with the platform's rules.
#include <quillon/quillon.hpp>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/raise.hpp"
#include "core/regional.hpp"
#include "core/text.hpp"
#include "core/variant_parse.hpp"

namespace quillon {

namespace detail {

// Reads a number the way the platform's numeric conversion does: blanks around, a sign,
// digits with thousands separators, a decimal point, an exponent; "&H" and "&O" prefixes.
std::optional<double> ParseNumber(std::string_view s) {
  s = text::Trim(s);
  while (!s.empty() && (s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  // A bare "&H" is too short for this branch and fails below for want of digits.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    for (char c : s.substr(2)) {
      int dgt;
      if (c >= '0' && c <= '9')
        dgt = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        dgt = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        dgt = c - 'A' + 10;
      else
        return std::nullopt;
      // Rejects 8 and 9 in an octal number.
      if (dgt >= base) return std::nullopt;
      v = v * base + dgt;
      // Tested after each digit, so `v` stays within 32 bits and the multiplication cannot
      // overflow. Too many digits mean "not a number" here, not an overflow error.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // Up to 16 bits reads as Integer, up to 32 as Long, both with the sign bit.
    if (v <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    // The sign depends on the width: &HFFFF is handled above and gives -1, &H10000 gives 65536,
    // and &HFFFFFFFF gives -1 again.
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
  }
  // Collects a spelling strtod understands: separators dropped and the exponent letter always "e".
  std::string clean;
  clean.reserve(s.size());
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') clean.push_back(s[i++]);
  bool digits = false, point = false;
  // Commas are skipped wherever they follow a digit and precede the point, without checking the
  // group size: "1,2,3.5" reads as 123.5. Elsewhere a comma ends the loop and the text is refused
  // below.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      clean.push_back(c);
      digits = true;
    } else if (c == ',' && !point && digits)
      continue;
    else if (c == '.' && !point) {
      clean.push_back(c);
      point = true;
    } else
      break;
  }
  // Refuses a lone sign or point, while "5." and ".5" pass.
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    clean.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    bool expDigits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      clean.push_back(s[i]);
      expDigits = true;
    }
    // An exponent letter needs digits after it, so "1e" is no number.
    if (!expDigits) return std::nullopt;
  }
  // Trailing characters make the whole text invalid: "12abc" is not read as 12.
  if (i != s.size()) return std::nullopt;
  errno = 0;
  double v = std::strtod(clean.c_str(), nullptr);
  // ERANGE is also set for values too small to represent; those are returned as the tiny or zero
  // result, and only an infinite one raises.
  if (errno == ERANGE && std::isinf(v)) Raise(err::kOverflow, kLibrarySource);
  return v;
}

std::string FormatDouble(double v) {
  // Covers negative zero too, which "%G" would write as "-0".
  if (v == 0) return "0";
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string r = buf;
  // "%G" gives exponents with at least two digits, as the platform writes them.
  return r;
}

}  // namespace detail

namespace {

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundEven(double v) {
  // nearbyint honours the current rounding mode; the default is to nearest, ties to even.
  return std::nearbyint(v);
}

template <class T>
T CheckedIntegral(double v) {
  // NaN compares false with both limits, so it would slip through the range test into an undefined
  // cast.
  if (std::isnan(v)) Raise(err::kOverflow, kLibrarySource);
  double r = RoundEven(v);
  // The rounded value is tested, not the original: for int16_t, 32767.4 passes as 32767, while
  // 32767.5 rounds to 32768 and raises. The cast below is defined only within these limits.
  if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
    Raise(err::kOverflow, kLibrarySource);
  return static_cast<T>(r);
}

}  // namespace

bool Variant::IsNumeric() const {
  switch (type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
      return true;
    case VarType::String:
      try {
        return detail::ParseNumber(AsString()).has_value();
      } catch (const Error&) {
        return true;  // a number too large is still numeric text
      }
    default:
      return false;
  }
}

// The common path of the numeric conversions: the narrower ones fall back on it for types they do
// not read directly, and so inherit its errors for null, objects and unreadable text.
double Variant::ToDouble() const {
  switch (type()) {
    case VarType::Empty:
      return 0.0;
    case VarType::Null:
      Raise(err::kInvalidNull, kLibrarySource);
    case VarType::Boolean:
      // True is -1, as in the integer conversions; ToByte differs.
      return std::get<bool>(v_) ? -1.0 : 0.0;
    case VarType::Byte:
      return std::get<uint8_t>(v_);
    case VarType::Integer:
      return std::get<int16_t>(v_);
    case VarType::Long:
      return std::get<int32_t>(v_);
    case VarType::Double:
      return std::get<double>(v_);
    case VarType::Date:
      return std::get<Date>(v_).serial;
    case VarType::String: {
      const std::string& s = AsString();
      // A text that is too large a number raises overflow inside ParseNumber and never reaches the
      // word tests.
      if (auto n = detail::ParseNumber(s)) return *n;
      std::string_view t = text::Trim(s);
      if (text::IEquals(t, "True")) return -1.0;
      if (text::IEquals(t, "False")) return 0.0;
      Raise(err::kTypeMismatch, kLibrarySource);
    }
    default:
      Raise(err::kTypeMismatch, kLibrarySource);
  }
}

int32_t Variant::ToLong() const {
  switch (type()) {
    case VarType::Long:
      return std::get<int32_t>(v_);
    case VarType::Integer:
      return std::get<int16_t>(v_);
    case VarType::Byte:
      return std::get<uint8_t>(v_);
    case VarType::Boolean:
      return std::get<bool>(v_) ? -1 : 0;
    default:
      // Doubles, dates and texts are rounded and range-checked here: "2.5" gives 2. Empty gives 0.
      return CheckedIntegral<int32_t>(ToDouble());
  }
}

int16_t Variant::ToInteger() const {
  switch (type()) {
    case VarType::Integer:
      return std::get<int16_t>(v_);
    case VarType::Byte:
      return std::get<uint8_t>(v_);
    case VarType::Boolean:
      return std::get<bool>(v_) ? -1 : 0;
    default:
      // Long values come this way as well, so 40000 raises overflow instead of wrapping.
      return CheckedIntegral<int16_t>(ToDouble());
  }
}

uint8_t Variant::ToByte() const {
  if (type() == VarType::Byte) return std::get<uint8_t>(v_);
  // Must come before the general path, where true would be -1 and raise overflow; 255 is the same
  // bit pattern in a byte.
  if (type() == VarType::Boolean) return std::get<bool>(v_) ? 255 : 0;
  return CheckedIntegral<uint8_t>(ToDouble());
}

bool Variant::ToBool() const {
  switch (type()) {
    case VarType::Boolean:
      return std::get<bool>(v_);
    case VarType::String: {
      std::string_view t = text::Trim(AsString());
      if (text::IEquals(t, "True")) return true;
      if (text::IEquals(t, "False")) return false;
      // Compared without rounding, so "0.4" is true.
      if (auto n = detail::ParseNumber(t)) return *n != 0.0;
      Raise(err::kTypeMismatch, kLibrarySource);
    }
    default:
      return ToDouble() != 0.0;
  }
}

Date Variant::ToDate() const {
  switch (type()) {
    case VarType::Date:
      return std::get<Date>(v_);
    case VarType::Null:
      Raise(err::kInvalidNull, kLibrarySource);
    case VarType::String: {
      // Date text is tried first; only what does not read as a date is taken as a serial number.
      if (auto d = regional::Parse(AsString())) return *d;
      if (auto n = detail::ParseNumber(AsString())) {
        Date d{*n};
        regional::FromSerial(d);  // range check
        return d;
      }
      Raise(err::kTypeMismatch, kLibrarySource);
    }
    case VarType::Object:
    case VarType::Missing:
      Raise(err::kTypeMismatch, kLibrarySource);
    default: {
      Date d{ToDouble()};
      // Called for its range check alone; the result is dropped. Empty arrives here as serial 0
      // and true as -1.
      regional::FromSerial(d);
      return d;
    }
  }
}

std::string Variant::ToString() const {
  switch (type()) {
    case VarType::Empty:
      return std::string();
    case VarType::Null:
      // Null has no text form and raises, unlike Empty, which gives the empty text.
      Raise(err::kInvalidNull, kLibrarySource);
    case VarType::Boolean:
      return std::get<bool>(v_) ? "True" : "False";
    case VarType::Byte:
      // to_string widens the byte to an int, so 65 gives "65" and not the letter "A".
      return std::to_string(std::get<uint8_t>(v_));
    case VarType::Integer:
      return std::to_string(std::get<int16_t>(v_));
    case VarType::Long:
      return std::to_string(std::get<int32_t>(v_));
    case VarType::Double:
      return detail::FormatDouble(std::get<double>(v_));
    case VarType::Date:
      return regional::Format(std::get<Date>(v_));
    case VarType::String:
      return AsString();
    default:
      Raise(err::kTypeMismatch, kLibrarySource);
  }
}

std::shared_ptr<Object> Variant::ToObject() const {
  if (type() == VarType::Object) return std::get<std::shared_ptr<Object>>(v_);
  // Empty counts as "no object", so callers must be ready for a null pointer; other non-object
  // values raise.
  if (type() == VarType::Empty) return nullptr;
  Raise(err::kObjectRequired, kLibrarySource);
}

// Compares type and value without converting: Integer 1 and Long 1 are unequal. Two objects are
// equal only when they are the same instance.
bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

}  // namespace quillon
