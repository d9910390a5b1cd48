#include "utilities/cccheck.hpp"

#include <cstdint>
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
    {"V", "13;16", "4"},           {"M", "16", "51;52;53;54;55"},
    {"A", "15", "34;37"},          {"C", "14", "300;301;302;303;304;305;36;38"},
    {"D", "16", "6011"},           {"E", "15", "2014;2149"},
    {"J", "15;16", "3;2131;1800"}, {"SW", "16;18;19", ""},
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

// The digits of a card number text: only "0" to "9" count. UTF-8 continuation bytes are never
// ASCII, so a byte walk finds exactly those characters.
struct CardDigits {
  std::string leading;  // the first digits, as many as the longest prefix needs
  size_t count = 0;
  bool luhnPasses = true;
};

constexpr size_t kLongestPrefix = 4;

CardDigits ScanDigits(std::string_view text) {
  CardDigits r;
  for (char c : text) {
    if (r.leading.size() == kLongestPrefix) break;
    if (c >= '0' && c <= '9') r.leading.push_back(c);
  }
  // Luhn (ISO/IEC 7812-1), one walk from the last character to the first. A digit at an even
  // position from the right adds (2 * d) mod 10, plus 1 when d is 5 or more.
  static constexpr uint8_t kDoubled[10] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
  uint64_t total = 0;  // at most 9 per digit: cannot overflow for any text that fits in memory
  for (size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    if (c < '0' || c > '9') continue;
    auto d = static_cast<unsigned>(c - '0');
    total += (r.count % 2 == 1) ? kDoubled[d] : d;
    ++r.count;
  }
  r.luhnPasses = total % 10 == 0;
  return r;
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

std::string cccheck::fCheckCC(const std::string& ccnumber, const std::string& cctype, std::string& Exp_Month,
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

  CardDigits digits = ScanDigits(ccnumber);
  bool prefixOk = type == "SW";
  for (std::string_view p : SplitList(prefixesText))
    if (std::string_view(digits.leading).starts_with(p)) prefixOk = true;
  std::string length = std::to_string(digits.count);
  bool lengthOk = false;
  for (std::string_view l : SplitList(lengthsText))
    if (l == length) lengthOk = true;

  int errors = 0;
  if (!prefixOk) errors += kWrongType;
  if (!lengthOk) errors += kWrongLength;
  if (!digits.luhnPasses) errors += kWrongChecksum;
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
  static const ClassInfo info =
      ClassBuilder<cccheck>("cccheck")
          .Method("fCheckCC", &cccheck::fCheckCC, "ccnumber", "cctype", "Exp_Month", "Exp_Year")
          .Doc("Checks a card number, type and expiry date: \"True\", or the failed checks joined by \";\".")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.cccheck", cccheck);

}  // namespace quillon
