#include "utilities/cccheck.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/regional.hpp"

namespace quillon {
namespace {

class CardCheck : public ::testing::Test {
 protected:
  // Today is 15 June 2026 for every test.
  regional::ScopedClock clock_{Variant("15/06/2026 10:00:00").ToDate()};
  std::shared_ptr<Object> check_ = CreateObject("quillon.cccheck");

  Variant Check(const std::string& number, const std::string& type, const std::string& month, const std::string& year) {
    std::vector<Variant> args{Variant(number), Variant(type), Variant(month), Variant(year)};
    Variant r = check_->Invoke("fCheckCC", CallKind::Method, args);
    EXPECT_EQ(args[2].ToString(), month);  // the expiry arguments are read, not changed
    EXPECT_EQ(args[3].ToString(), year);
    return r;
  }

  int ErrorOf(const std::string& month, const std::string& year) {
    try {
      Check("4111111111111111", "V", month, year);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }
};

TEST_F(CardCheck, Answers) {
  struct Case {
    const char* number;
    const char* type;
    const char* month;
    const char* year;
    const char* answer;
  };
  const Case cases[] = {
      {"4111111111111111", "V", "12", "2030", "True"},
      {"4111111111111111", "v", "12", "2030", "True"},             // type upper-cased
      {"4111 1111-1111 1111\xC3\xA9", "V", "12", "2030", "True"},  // only digits count
      {"4222222222222", "V", "1", "2027", "True"},                 // 13 digits, walked from the right
      {"5100000000000008", "M", "12", "2030", "True"},
      {"340000000000009", "a", "12", "2030", "True"},
      {"30000000000004", "C", "12", "2030", "True"},
      {"6011000000000004", "D", "12", "2030", "True"},
      {"201400000000009", "E", "12", "2030", "True"},
      {"3000000000000004", "J", "12", "2030", "True"},   // prefix 3, 16 digits
      {"213100000000001", "J", "12", "2030", "True"},    // prefix 2131, 15 digits
      {"9000000000000001", "SW", "12", "2030", "True"},  // any prefix
      {"4111111111111111", "DE", "12", "2030", "True"},
      {"not a card", "o", "", "", "True"},                      // no checks at all
      {"", "V", "12", "2030", "Wrong card type;Wrong length"},  // no digits: Luhn total 0 passes
      {"5111111111111111", "V", "12", "2030", "Wrong card type;Wrong checksum"},
      {"4111111111111112", "V", "12", "2030", "Wrong checksum"},
      {"411111111111112", "V", "12", "2030", "Wrong length;Wrong checksum"},
      {"79927398713", "X", "", "", "Wrong card type;Wrong length;Unknown cardtype;Invalid expiry date"},
      {"4111111111111111", "V", "12", "25", "Invalid expiry date"},  // two-digit year is in the past
      {"4111111111111111", "V", "6", "2026", "True"},                // this month still passes
      {"4111111111111111", "V", "5", "2026", "Invalid expiry date"},
      {"4111111111111111", "V", "13", "2027", "True"},   // month not range-checked
      {"4111111111111111", "V", "abc", "2027", "True"},  // month of a later year not read
      {"4111111111111111", "V", "", "2030", "Invalid expiry date"},
      {"4111111111111111", "V", "12", "", "Invalid expiry date"},
  };
  for (const auto& c : cases) {
    Variant r = Check(c.number, c.type, c.month, c.year);
    EXPECT_EQ(r.type(), VarType::String);
    EXPECT_EQ(r.ToString(), c.answer) << c.number << " " << c.type << " " << c.month << "/" << c.year;
  }
}

TEST_F(CardCheck, ExpiryThatIsNoNumberFails) {
  EXPECT_EQ(ErrorOf("12", "abc"), err::kTypeMismatch);
  EXPECT_EQ(ErrorOf("x", "2026"), err::kTypeMismatch);  // month read in the current year
  EXPECT_EQ(ErrorOf("12", "99999"), err::kOverflow);
  EXPECT_EQ(ErrorOf("70000", "2026"), err::kOverflow);
  EXPECT_EQ(ErrorOf("x", ""), 0);  // an empty part is a failed check, no error
}

}  // namespace
}  // namespace quillon
