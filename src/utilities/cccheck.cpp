#include "utilities/cccheck.hpp"

#include <string_view>
#include <vector>

#include "core/regional.hpp"
#include "core/text.hpp"

namespace quillon {

namespace {

struct CardType {
  std::string_view code;
  std::string_view lengths;   // allowed lengths, ";"-separated
  std::string_view prefixes;  // allowed prefixes, ";"-separated
};

// Type "O" is answered before the table is read; "SW" accepts every prefix.
constexpr CardType kCardTypes[] = {
    {"V", "13;16", "4"},
    {"M", "16", "51;52;53;54;55"},
    {"A", "15", "34;37"},
    {"C", "14", "300;301;302;303;304;305;36;38"},
    {"D", "16", "6011"},
    {"E", "15", "2014;2149"},
    {"J", "15;16", "3;2131;1800"},
    {"SW", "16;18;19", ""},
    {"DE", "13;16", "4"},
};

enum Flag : int {
  kWrongType = 1,
  kWrongLength = 2,
  kWrongChecksum = 4,
  kUnknownType = 8,
  kBadExpiry = 16,
};

std::vector<std::string_view> SplitList(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(';', start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// Luhn (ISO/IEC 7812-1) over ASCII digits, walking once from the last digit to the first.
bool LuhnPasses(std::string_view digits) {
  unsigned total = 0;
  bool even = false;
  for (size_t i = digits.size(); i-- > 0;) {
    unsigned d = static_cast<unsigned>(digits[i] - '0');
    if (even) total += (2 * d) % 10 + (d >= 5 ? 1 : 0);
    else total += d;
    total %= 10;
    even = !even;
  }
  return total == 0;
}

bool ExpiryPassed(const std::string& month, const std::string& year) {
  if (year.empty() || month.empty()) return true;
  regional::Civil today = regional::FromSerial(regional::Today());
  int16_t y = Variant(year).ToInteger();
  if (y < today.year) return true;
  if (y > today.year) return false;
  return Variant(month).ToInteger() < today.month;
}

}  // namespace

std::string cccheck::fCheckCC(std::string ccnumber, std::string cctype, std::string& Exp_Month,
                              std::string& Exp_Year) {
  std::string type = text::UCase(cctype);
  if (type == "O") return "True";

  std::string_view lengthsText, prefixesText;
  for (const CardType& t : kCardTypes) {
    if (t.code == type) {
      lengthsText = t.lengths;
      prefixesText = t.prefixes;
      break;
    }
  }

  // Only the ASCII digits count; UTF-8 continuation bytes are never ASCII, so a byte walk
  // keeps exactly the characters "0" to "9".
  std::string digits;
  digits.reserve(ccnumber.size());
  for (char c : ccnumber)
    if (c >= '0' && c <= '9') digits.push_back(c);

  bool prefixOk = type == "SW";
  for (std::string_view p : SplitList(prefixesText))
    if (digits.starts_with(p)) prefixOk = true;
  std::string length = std::to_string(digits.size());
  bool lengthOk = false;
  for (std::string_view l : SplitList(lengthsText))
    if (l == length) lengthOk = true;

  int errors = 0;
  if (!prefixOk) errors += kWrongType;
  if (!lengthOk) errors += kWrongLength;
  if (!LuhnPasses(digits)) errors += kWrongChecksum;
  if (lengthsText.empty()) errors += kUnknownType;
  if (ExpiryPassed(Exp_Month, Exp_Year)) errors += kBadExpiry;

  if (errors == 0) return "True";
  std::string message;
  if (errors & kWrongType) message += ";Wrong card type";
  if (errors & kWrongLength) message += ";Wrong length";
  if (errors & kWrongChecksum) message += ";Wrong checksum";
  if (errors & kUnknownType) message += ";Unknown cardtype";
  if (errors & kBadExpiry) message += ";Invalid expiry date";
  return message.substr(1);
}

const ClassInfo& cccheck::Class() const {
  static const ClassInfo info = ClassBuilder<cccheck>("cccheck")
                                    .Method("fCheckCC", &cccheck::fCheckCC, "ccnumber", "cctype", "Exp_Month",
                                            "Exp_Year")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.cccheck", cccheck);

}  // namespace quillon
