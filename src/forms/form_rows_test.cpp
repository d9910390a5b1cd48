// The fragment writes hidden fields in place: each must be byte for byte the tag the
// validator's Hidden returns, with the same pair registered.
#include "forms/form_rows.hpp"

#include <gtest/gtest.h>

#include <string>

#include "forms/form_validator.hpp"

namespace quillon::forms {
namespace {

TEST(FragmentHidden, WritesTheValidatorsTagAndRegistersTheSamePair) {
  const std::string values[] = {
      "",
      "Y",
      "Town,Town|Postcode,PostCode|",
      "\"><script>alert('x')</script>&amp;",
      "Caf\xC3\xA9 \xC2\xA0\x01\xFF",  // an encoded letter, a no-break space, a control code, a stray byte
      std::string(8100, 'v'),          // registered as its first 8000 characters
  };
  for (const std::string& value : values) {
    FormValidator own, written;
    Fragment f(written);
    f.Hidden("Field", value, false);
    EXPECT_EQ(f.Take(), own.Hidden("Field", "Field", value)) << value.substr(0, 40);
    EXPECT_EQ(written.Pairs(), own.Pairs()) << value.substr(0, 40);
  }
}

}  // namespace
}  // namespace quillon::forms
