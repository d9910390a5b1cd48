/*
 * Calls RegEx by name through Invoke and checks both its text answers and the error raised for
 * patterns that are malformed or too costly.
 */
#include "utilities/reg_ex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

Variant TestRegExp(const std::string& pattern, const std::string& text) {
  auto re = CreateObject("quillon.RegEx");
  std::vector<Variant> args{Variant(pattern), Variant(text)};
  return re->Invoke("TestRegExp", CallKind::Method, args);
}

TEST(RegEx, AnswersOneOrZeroAsText) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* answer;
  };
  const Case cases[] = {
      {"abc", "xxABCxx", "1"},  // case ignored, found anywhere
      {"^abc$", "abcd", "0"},
      {"^abc$", "ABC", "1"},
      {"", "", "1"},
      {"", "anything", "1"},
      {"^\\d{5}(-\\d{4})?$", "12345-6789", "1"},
      {"^\\d{5}(-\\d{4})?$", "1234", "0"},
  };
  for (const auto& c : cases) {
    Variant r = TestRegExp(c.pattern, c.text);
    // The type is checked separately because a numeric 1 could give the same text.
    EXPECT_EQ(r.type(), VarType::String);
    EXPECT_EQ(r.ToString(), c.answer) << c.pattern << " on " << c.text;
  }
}

TEST(RegEx, InvalidOrRunawayPatternsFailTheCall) {
  // The first pattern leaves a group open. The second nests one repetition in another, so the run
  // of x's can be divided in exponentially many ways before the final "!" rules out a match.
  for (auto [pattern, text, words] :
       {std::tuple{"a(b", "ab", "Syntax error in regular expression"},
        std::tuple{"^(x+x+)+$", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!", "too costly"}}) {
    try {
      TestRegExp(pattern, text);
      // A call that returns normally skips the catch block, so it has to be reported here; the
      // loop still goes on to the next pattern.
      ADD_FAILURE() << pattern << " did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kInvalidCall);
      EXPECT_NE(e.description().find(words), std::string::npos) << e.description();
    }
  }
}

}  // namespace
}  // namespace quillon
