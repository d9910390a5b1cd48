// Tests of the regular-expression stand-in: the ECMAScript behaviours pages rely on, errors,
// the bounds on runaway patterns, and small thread stacks.
#include "platform/regex.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <ucontext.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <quillon/quillon.hpp>
#include "testing/errors.hpp"

namespace quillon::platform {
namespace {

using quillon::testing::CaughtError;

// Runs `f` on a new thread whose whole stack is `stackBytes`.
void OnSmallStack(size_t stackBytes, std::function<void()> f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

const RegexOptions kIgnoreCase{true, false};
const RegexOptions kExactCase{false, false};
const RegexOptions kMultiline{true, true};

TEST(Regex, EcmaScriptBehaviours) {
  struct Case {
    const char* pattern;
    std::string subject;
    RegexOptions options;
    bool matches;
  };
  const Case cases[] = {
      {"abc", "xxABCxx", kIgnoreCase, true},  // case ignored, match anywhere
      {"abc", "xxABCxx", kExactCase, false},
      {"^abc$", "abcd", kIgnoreCase, false},   // no anchoring added, none removed
      {"", "", kIgnoreCase, true},             // the empty pattern matches everything
      {"^abc$", "abc\n", kIgnoreCase, false},  // "$" only at the very end
      {"^b", "a\nb", kIgnoreCase, false},
      {"^b", "a\nb", kMultiline, true},
      {"a.c", "a-c", kIgnoreCase, true},
      {"a.c", "a\nc", kIgnoreCase, false},  // "." stops at line terminators
      {"a.c", "a\rc", kIgnoreCase, false},
      {"[]", "a", kIgnoreCase, false},             // empty class never matches
      {"[^]", "\n", kIgnoreCase, true},            // negated empty class matches anything
      {"\\u0041\\x42", "ab", kIgnoreCase, true},   // \uhhhh and \xhh escapes
      {"\\u00e9", "\xC3\x89", kIgnoreCase, true},  // é against É: case folding beyond ASCII
      {"^.$", "\xC3\xA9", kIgnoreCase, true},      // one character, not one byte
      {"(a)|\\1b", "b", kIgnoreCase, true},        // unset back-reference matches empty
      {"^(a)\\1$", "aA", kIgnoreCase, true},
      {"\\q", "q", kIgnoreCase, true},  // identity escape
      // Letters that PCRE2 reads as classes, assertions or quoting are identity escapes too.
      {"^\\A\\z\\Z\\G\\K\\Q\\E\\R\\X\\N\\C$", "azzgkqerxnc", kIgnoreCase, true},
      {"^[\\A\\z\\k\\p\\B][\\Q]$", "pq", kIgnoreCase, true},
      {"^\\h\\e\\a$", "hea", kIgnoreCase, true},
      {"\\N", "x", kIgnoreCase, false},
      {"\\v", "\n", kIgnoreCase, false},  // the vertical tab only
      {"^[\\v]$", "\v", kIgnoreCase, true},
      {"^\\cJ[\\c_]$", "\n\x1F", kIgnoreCase, true},  // control characters
      {"^\\c1$", "\\c1", kIgnoreCase, true},          // "\\c" without a letter: a backslash and "c"
      {"^[[:digit:]]+$", "1", kIgnoreCase, false},    // no POSIX classes: "[[:digit:]" then "]"
      {"^[[:digit:]]+$", "d]]", kIgnoreCase, true},
      {"^[:a:]$", ":", kIgnoreCase, true},
      {"^[\\w-\\.]+@([\\w-]+\\.)+[\\w-]{2,4}$", "jo-smith.x@mail.example.org", kIgnoreCase, true},
      {"^[\\d-x]+$", "1-x", kIgnoreCase, true},  // a hyphen next to a class escape
      {"^[a-\\s]+$", "a- ", kIgnoreCase, true},
      {"^[a-\\s]$", "b", kIgnoreCase, false},
      {"^\\s+$", "\xC2\xA0\xE2\x80\x83\xEF\xBB\xBF \t", kIgnoreCase, true},  // Unicode blanks too
      {"^[\\sx]+$", "x\xE3\x80\x80", kIgnoreCase, true},
      {"\\S", "\xC2\xA0\xE2\x80\xA8", kIgnoreCase, false},
      {"^\\S\\s*$", "\xC3\xA9\xE2\x80\xA9", kIgnoreCase, true},
      {"^[.=]$", "=", kIgnoreCase, true},
      {"[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]", "a\xF0\x9F\x98\x80", kIgnoreCase, false},  // surrogates compile
      {"\\d+",
       "\xFF"
       "12",
       kIgnoreCase, true},  // invalid bytes do not hide the rest
      {"^[\\w.+-]+@[\\w-]+\\.[\\w.]+$", "Jo.Smith@Example.org", kIgnoreCase, true},
      // The form-GUID test: upper-case hexadecimal digits or commas, not anchored.
      {"[0-9,A-F]{8}-[0-9,A-F]{4}", "x0,23ABCD-EF01y", kExactCase, true},
      {"[0-9,A-F]{8}-[0-9,A-F]{4}", "0123abcd-ef01", kExactCase, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern, c.options).Test(c.subject), c.matches) << c.pattern << " on " << c.subject;
    EXPECT_EQ(RegexTest(c.pattern, c.subject, c.options), c.matches) << c.pattern << " on " << c.subject;
  }
}

struct PathCase {
  const char* pattern;
  std::string subject;
  bool matches;
  RegexOptions options = kIgnoreCase;
};

// Checks every case on the JIT and on the interpreter, the two paths a match may take.
void ExpectOnBothPaths(const std::vector<PathCase>& cases) {
  for (bool interpreter : {false, true}) {
    std::optional<ScopedRegexInterpreter> scope;
    if (interpreter) scope.emplace();
    for (const auto& c : cases)
      EXPECT_EQ(Regex(c.pattern, c.options).Test(c.subject), c.matches)
          << c.pattern << " on " << c.subject << (interpreter ? " (interpreter)" : " (JIT)");
  }
}

TEST(Regex, NegatedClassEscapesTakeNonAsciiCharacters) {
  ExpectOnBothPaths({
      {"^\\D+$", "Jos\xC3\xA9", true},
      {"^\\D+$", "\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"^\\D+$", "1Jos\xC3\xA9", false},
      {"^\\W+$", "\xC3\xA9\xE2\x82\xAC", true},
      {"^\\W$", "\xE2\x84\xAA", true},  // the Kelvin sign is no word character, case ignored or not
      {"^\\S+$", "Jos\xC3\xA9", true},
      {"^[\\S]+$", "Jos\xC3\xA9\xF4\x8F\xBF\xBF", true},  // in a class too, up to U+10FFFF
      {"[\\S]", "\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBF \t", false},
      {"^\\D\\W\\S$", "\xC3\xA9\xC3\xA9\xC3\xA9", true},
      {"^\\D+$", "\xC3\xA9\xFF", false},  // invalid bytes still match nothing
      {"\\D", "\xFF\xC3\xA9", true},
  });
}

TEST(Regex, LineTerminatorsAreLfCrAndTheUnicodeSeparators) {
  ExpectOnBothPaths({
      {"a.b", "a\u2028b", false},
      {"a.b", "a\u2029b", false},
      {"a.b", "a\u0085b", true},  // NEL is an ordinary character
      {"^b", "a\u2028b", true, kMultiline},
      {"a$", "a\u2029b", true, kMultiline},
      {"a$", "a\u2029b", false},
      {"^$", "\r\n", true, kMultiline},  // CR and LF are two line terminators, with a line between
      {"^b$", "a\nb\rc", true, kMultiline},
      {"^b$", "ab\rc", false, kMultiline},
  });
}

TEST(Regex, DecimalEscapesAreBackReferencesOnlyToGroupsThePatternHas) {
  const std::string nul(1, '\0');
  ExpectOnBothPaths({
      {"^(a)\\1$", "aa", true},
      {"^\\1(a)$", "a", true},       // a forward reference matches the empty text
      {"^(a)\\2$", "a\x02", true},   // no second group: an octal escape
      {"^(a)\\10$", "a\x08", true},  // \10 with one group: octal
      {"^((((((((((a))))))))))\\10$", "aa", true},
      {"^\\400$", " 0", true},  // octal stops at \377: \40 and "0"
      {"^\\377$", "\xC3\xBF", true},
      {"^\\18$", "\0018", true},  // \1 and "8"
      {"^\\8\\9$", "89", true},
      {"^[\\12\\8]+$", "\n8", true},
      {"^\\0$", nul, true},
      {"^\\08$", nul + "8", true},
  });
}

TEST(Regex, NamedGroupsAndTheirReferences) {
  ExpectOnBothPaths({
      {"^(?<year>\\d{4})-\\k<year>$", "2024-2024", true},
      {"^(?<year>\\d{4})-\\k<year>$", "2024-2025", false},
      {"^(a)(?<x>b)\\k<x>$", "abb", true},  // references count the unnamed groups too
      {"^(a)(?<x>b)\\k<x>$", "aba", false},
      {"^(?<$_a1>x)\\k<$_a1>$", "xx", true},
      {"^(?<\xC3\xA9>x)\\k<\\u00e9>$", "xx", true},  // an escaped name is the same name
      {"^\\k<x>$", "k<x>", true},                    // without named groups, \k is the letter k
      {"^(?=(a))*a$", "a", true},                    // a look-ahead may be quantified
      {"^a{$", "a{", true},                          // braces forming no quantifier are characters
      {"^x{,5}}$", "x{,5}}", true},
      {"^a]$", "a]", true},
  });
}

TEST(Regex, SearchGivesOffsetAndLengthFromAStart) {
  Regex r("b+");
  EXPECT_EQ(r.Search("aaBbbcb"), (RegexMatch{2, 3}));
  EXPECT_EQ(r.Search("aaBbbcb", 5), (RegexMatch{6, 1}));
  EXPECT_FALSE(r.Search("aaBbbcb", 7));
  EXPECT_FALSE(r.Search("aaBbbcb", 99));
}

TEST(Regex, CacheKeepsOptionsApart) {
  EXPECT_TRUE(Regex::Cached("abc", kIgnoreCase).Test("ABC"));
  EXPECT_FALSE(Regex::Cached("abc", kExactCase).Test("ABC"));
  EXPECT_TRUE(Regex::Cached("abc", kIgnoreCase).Test("ABC"));
  // More patterns than the cache holds: evicted ones compile again.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(RegexTest("x" + std::to_string(i), "X" + std::to_string(i)));
  EXPECT_FALSE(RegexTest("abc", "ABC", kExactCase));
}

TEST(Regex, InvalidPatternsFailWithSyntaxErrorAndPosition) {
  // Malformed, and PCRE2's additions that the grammar refuses: inline options, atomic and
  // other extended groups, verbs, possessive quantifiers, quantified look-behinds and anchors,
  // malformed group names and references, a trailing backslash.
  for (const char* pattern : {"ab(",
                              "a{2,1}",
                              "[b-a]",
                              "*a",
                              "a)",
                              "(?<n",
                              "(?i)a",
                              "(?s:a)",
                              "(?-i:a)",
                              "(?ims-m:a)",
                              "(?>a)",
                              "(?|a)",
                              "(?#x)",
                              "(?R)",
                              "(a)(?1)",
                              "(?(1)a)",
                              "(*ACCEPT)",
                              "(?P<n>a)",
                              "(?'n'a)",
                              "a++",
                              "a*+",
                              "a?+",
                              "a{2}+",
                              "a???",
                              "a{1}{2}",
                              "(?<=a)*",
                              "(?<!a){2}",
                              "^*",
                              "\\b+",
                              "(?<1a>x)",
                              "(?<a-b>x)",
                              "(?<a>x)(?<a>y)",
                              "(?<a>x)\\k<b>",
                              "(?<a>x)\\k",
                              "(?<a>x)\\k<a",
                              "[\\k](?<a>x)",
                              "(?<a\\uD800>x)",
                              "\\",
                              "a\\"}) {
    Error e = CaughtError([&] { Regex r(pattern); });
    EXPECT_EQ(e.number(), err::kInvalidCall) << pattern;
    EXPECT_EQ(e.description().rfind("Syntax error in regular expression: ", 0), 0u) << e.description();
    EXPECT_NE(e.description().find(" at position "), std::string::npos) << e.description();
  }
  // Positions count characters: the error after "é(" is at character 3, byte 4.
  Error e = CaughtError([] { Regex r("\xC3\xA9("); });
  EXPECT_NE(e.description().find("at position 3"), std::string::npos) << e.description();
  // Positions refer to the pattern as written, also after rewritten escapes.
  e = CaughtError([] { Regex r("\\v\\v("); });
  EXPECT_NE(e.description().find("at position 6"), std::string::npos) << e.description();
  e = CaughtError([] {
    Regex r(
        "\xC3\xA9"
        "b++");
  });
  EXPECT_NE(e.description().find("at position 4"), std::string::npos) << e.description();
  e = CaughtError([] { Regex r("(?<a>x)\\k<b>"); });
  EXPECT_NE(e.description().find("at position 11"), std::string::npos) << e.description();
}

bool IsTooCostly(const Error& e) {
  return e.number() == err::kInvalidCall && e.description().find("too costly") != std::string::npos;
}

// Patterns whose evaluation would run away, and what each must end with.
void ExpectRunawayPatternsFail() {
  std::string as(40, 'a');
  Error backtrack = CaughtError([&] { Regex("(a+)+$").Test(as + "!"); });
  EXPECT_TRUE(IsTooCostly(backtrack)) << backtrack.description();
  Error alternation = CaughtError([&] { Regex("^(a|aa)*$").Test(as + as + "!"); });
  EXPECT_TRUE(IsTooCostly(alternation)) << alternation.description();

  std::string deep = std::string(5000, '(') + "a" + std::string(5000, ')');
  Error nesting = CaughtError([&] { Regex r(deep); });
  EXPECT_TRUE(IsTooCostly(nesting)) << nesting.description();

  // Backtracking state that grows with the subject: bounded, then refused.
  std::string ab;
  for (int i = 0; i < 1'000'000; ++i) ab += i % 2 ? 'b' : 'a';
  Error growing = CaughtError([&] { Regex("^(?:(a)|b)*$").Test(ab + "c"); });
  EXPECT_TRUE(IsTooCostly(growing)) << growing.description();

  Error huge = CaughtError([] { Regex r(std::string(100'000, 'a')); });
  EXPECT_TRUE(IsTooCostly(huge)) << huge.description();
}

TEST(Regex, RunawayPatternsEndWithAClearError) { ExpectRunawayPatternsFail(); }

TEST(Regex, SmallThreadStacksNeverOverflow) {
  // With a full-size stack, deep nesting compiles.
  std::string deep = std::string(240, '(') + "a" + std::string(240, ')');
  EXPECT_TRUE(Regex(deep).Test("a"));
  for (size_t stack : {size_t(64) * 1024, size_t(256) * 1024}) {
    OnSmallStack(stack, [] {
      ExpectRunawayPatternsFail();
      // Moderate nesting still works on a small stack.
      std::string nested = std::string(12, '(') + "a" + std::string(12, ')') + "b";
      EXPECT_TRUE(Regex(nested).Test("xAB"));
      EXPECT_TRUE(RegexTest("^(?:a|b)*$", std::string(5000, 'a')));
      // Deeper nesting either compiles or is refused as too costly, never crashes.
      for (int depth : {40, 80, 160, 240}) {
        std::string p = std::string(depth, '(') + "a" + std::string(depth, ')');
        try {
          EXPECT_TRUE(Regex(p).Test("a"));
        } catch (const Error& e) {
          EXPECT_TRUE(IsTooCostly(e)) << depth << ": " << e.description();
        }
      }
    });
  }
}

// The sanitizers do not follow context switches (they report false errors on a fiber stack).
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
// Runs `f` on a stack of its own, outside the thread's stack, as a fiber or coroutine does.
void OnFiberStack(size_t stackBytes, std::function<void()> f) {
  static thread_local std::function<void()>* job;
  static thread_local ucontext_t caller, fiber;
  std::vector<char> stack(stackBytes);
  job = &f;
  ASSERT_EQ(getcontext(&fiber), 0);
  fiber.uc_stack.ss_sp = stack.data();
  fiber.uc_stack.ss_size = stack.size();
  fiber.uc_link = &caller;
  makecontext(
      &fiber,
      [] {
        try {
          (*job)();
        } catch (const Error& e) {  // an exception must not leave the fiber's first frame
          ADD_FAILURE() << "uncaught: " << e.description();
        }
      },
      0);
  ASSERT_EQ(swapcontext(&caller, &fiber), 0);
}

TEST(Regex, FiberStacksAreTreatedAsSmall) {
  OnFiberStack(128 * 1024, [] {
    EXPECT_TRUE(RegexTest("^(a|b)+c", "ababc"));
    std::string deep = std::string(240, '(') + "a" + std::string(240, ')');
    Error e = CaughtError([&] { Regex r(deep); });
    EXPECT_TRUE(IsTooCostly(e)) << e.description();
  });
}
#endif

}  // namespace
}  // namespace quillon::platform
