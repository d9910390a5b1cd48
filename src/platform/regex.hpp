// Private header: regular expressions with the ECMAScript grammar, searching anywhere in the
// subject (a pattern carries its own "^" and "$").
//
// Contract
//  * Patterns and subjects are UTF-8. Invalid bytes in a pattern read as U+FFFD; invalid
//    bytes in a subject never match anything (the rest of the subject still does).
//  * Every compile and every match is bounded in time, memory and stack: a pattern that would
//    backtrack without end, nest too deeply for the calling thread's stack or need too much
//    memory fails with Error 5 ("... too costly to evaluate ...") instead of hanging the thread
//    or overflowing its stack. The machine stack a compile may use is sized from the room left
//    on the calling thread's stack, so small thread stacks are safe.
//  * A pattern that does not compile fails with Error 5 ("Syntax error in regular expression:
//    <reason> at position <n>"), n counting characters from 1. So does a pattern the grammar
//    refuses though PCRE2 would take it (inline options, possessive quantifiers, ...).
//  * A Regex is an immutable value: copies share the compiled code, and a Regex may be used
//    from several threads at once. Match state is per thread.
//  * Cached() keeps recently compiled patterns per thread; nothing is shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

struct RegexOptions {
  bool ignoreCase = true;  // letters match regardless of case
  bool multiline = false;  // "^" and "$" also match at line breaks
  friend bool operator==(const RegexOptions&, const RegexOptions&) = default;
};

// One match: byte offset and length in the subject.
struct RegexMatch {
  size_t offset = 0;
  size_t length = 0;
  friend bool operator==(const RegexMatch&, const RegexMatch&) = default;
};

class Regex {
 public:
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  // A compiled pattern from the calling thread's cache, compiled on first use.
  static Regex Cached(std::string_view pattern, RegexOptions options = {});

  // True when the pattern matches anywhere in `subject`.
  bool Test(std::string_view subject) const;
  // The first match at or after byte offset `start` (which must lie on a character boundary).
  std::optional<RegexMatch> Search(std::string_view subject, size_t start = 0) const;

  const std::string& pattern() const noexcept { return pattern_; }
  RegexOptions options() const noexcept { return options_; }

 private:
  struct Compiled;
  std::string pattern_;
  RegexOptions options_;
  std::shared_ptr<const Compiled> code_;
};

// Regex::Cached(pattern, options).Test(subject).
bool RegexTest(std::string_view pattern, std::string_view subject, RegexOptions options = {});

// For tests: while one is alive, matches on the calling thread run PCRE2's interpreter instead
// of its JIT, so that both paths can be checked.
class ScopedRegexInterpreter {
 public:
  ScopedRegexInterpreter();
  ~ScopedRegexInterpreter();
  ScopedRegexInterpreter(const ScopedRegexInterpreter&) = delete;
  ScopedRegexInterpreter& operator=(const ScopedRegexInterpreter&) = delete;

 private:
  bool previous_;
};

}  // namespace quillon::platform
