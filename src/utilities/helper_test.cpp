// Helper: apostrophe doubling for SQL text and its inverse.
#include "utilities/helper.hpp"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Creates the object by its registered name for each call, so the tests cover the registration and
// the method table too.
std::string Call(std::string_view member, const std::string& value) {
  auto obj = CreateObject("quillon.Helper");
  std::vector<Variant> args{Variant(value)};
  return obj->Invoke(member, CallKind::Method, args).ToString();
}

TEST(Helper, DoublesAndUndoublesApostrophes) {
  struct Case {
    std::string plain, sql;
  };
  // Each pair is checked in both directions. The results carry no enclosing quotes, and the
  // accented case shows that multi-byte characters pass through unchanged.
  const Case cases[] = {
      {"", ""},       {"O'Brien", "O''Brien"},    {"'", "''"},
      {"''", "''''"}, {"no quotes", "no quotes"}, {"l'\xC3\xA9t\xC3\xA9'", "l''\xC3\xA9t\xC3\xA9''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("returnSQLFriendlyString", c.plain), c.sql);
    EXPECT_EQ(Call("returnDisplayFriendlyStringFromSQL", c.sql), c.plain);
  }
}

TEST(Helper, UndoublingGoesLeftToRightWithoutOverlap) {
  // The first two quotes become one and the third has no partner left, which makes two.
  EXPECT_EQ(Call("returnDisplayFriendlyStringFromSQL", "'''"), "''");
  EXPECT_EQ(Call("returnDisplayFriendlyStringFromSQL", "a'b"), "a'b");
  Helper h;
  // Six quotes are three pairs; the quotes written out are not paired again.
  EXPECT_EQ(h.returnDisplayFriendlyStringFromSQL("''''''"), "'''");
}

}  // namespace
}  // namespace quillon
