/*
 * Answers whether a pattern matches a text by passing both to platform::RegexTest with fixed
 * options and turning the result into text.
 */
#include "utilities/reg_ex.hpp"

#include "platform/regex.hpp"

namespace quillon {

Variant RegEx::TestRegExp(std::string& sPattern, std::string& sCheckMe) {
  platform::RegexOptions options;
  options.ignoreCase = true;
  options.multiline = false;
  // The answer is a string, not a boolean, so callers have to compare it with "1" or "0".
  return Variant(platform::RegexTest(sPattern, sCheckMe, options) ? "1" : "0");
}

const ClassInfo& RegEx::Class() const {
  static const ClassInfo info =
      ClassBuilder<RegEx>("RegEx")
          .Method("TestRegExp", &RegEx::TestRegExp, "sPattern", "sCheckMe")
          .Doc("\"1\" when the pattern matches anywhere in the text (letter case ignored), \"0\" otherwise.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.RegEx", RegEx);

}  // namespace quillon
