// The test262 RegExp cases of the shared conformance table, run under the fixed options of
// quillon.RegEx (letter case ignored, not multi-line), once on the JIT and once on the
// interpreter. Every case must give its expected answer, or, for a known difference, the
// answer documented for it (so a known difference that starts passing is noticed too).
//
// Table format (see its header comment): tab-separated file, flags, expected, pattern,
// subject; "#" lines are comments. Pattern and subject are ASCII with %HH for every other
// byte and for "%"; a subject "@ranges:HHHH-HHHH,HHHH,..." stands for those code points in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <quillon/quillon.hpp>
#include "core/text.hpp"
#include "platform/regex.hpp"

namespace quillon::platform {
namespace {

const char* const kTable = QUILLON_SOURCE_DIR "/tests/conformance/regexp-test262.tsv";

struct TableCase {
  int line = 0;
  std::string file, expected, pattern, subject;  // pattern and subject still encoded
};

// Where the engine answers otherwise than an ECMAScript engine, by design: each case (as
// written in the table), the answer it gives, and why. Mirrored in docs/checks.md.
struct KnownDifference {
  const char* file;
  const char* pattern;
  const char* subject;
  const char* answer;
  const char* reason;
};
constexpr const char* kCodePoints =
    "subjects are UTF-8 and characters are code points, not UTF-16 units: a character above U+FFFF is one "
    "character, never two surrogate halves";
constexpr const char* kRepeatLimit = "repeat counts above 65535 are refused (PCRE2's limit)";
constexpr const char* kCaseFolding =
    "letter case is ignored by Unicode case folding, which pairs the Kelvin sign with k and K; the grammar's "
    "upper-case mapping does not";
const KnownDifference kKnownDifferences[] = {
    {"test/built-ins/RegExp/dotall/without-dotall.js", "^.$", "%F0%90%8C%80", "match", kCodePoints},
    {"test/built-ins/RegExp/prototype/Symbol.match/builtin-infer-unicode.js", "\\udf06", "%F0%9D%8C%86", "nomatch",
     kCodePoints},
    {"test/built-ins/RegExp/quantifier-integer-limit.js", "b{9007199254740991,}?", "a", "error", kRepeatLimit},
    {"test/built-ins/RegExp/quantifier-integer-limit.js", "b{9007199254740991,9007199254740991}", "b", "error",
     kRepeatLimit},
    {"test/language/literals/regexp/u-case-mapping.js", "\\u212a", "k", "match", kCaseFolding},
    {"test/language/literals/regexp/u-case-mapping.js", "\\u212a", "K", "match", kCaseFolding},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text a table column stands for; throws on a malformed escape or range.
std::string Decode(const std::string& column) {
  std::string out;
  constexpr std::string_view kRanges = "@ranges:";
  if (column.rfind(kRanges, 0) == 0) {
    std::istringstream items(column.substr(kRanges.size()));
    std::string item;
    while (std::getline(items, item, ',')) {
      size_t dash = item.find('-');
      char32_t first = static_cast<char32_t>(std::stoul(item.substr(0, dash), nullptr, 16));
      char32_t last =
          dash == std::string::npos ? first : static_cast<char32_t>(std::stoul(item.substr(dash + 1), nullptr, 16));
      if (last < first || last > 0x10FFFF) throw std::runtime_error("bad range " + item);
      for (char32_t c = first; c <= last; ++c) text::AppendUtf8(out, c);
    }
    return out;
  }
  for (size_t i = 0; i < column.size(); ++i) {
    if (column[i] != '%') {
      out += column[i];
      continue;
    }
    int high = i + 2 < column.size() ? HexDigit(column[i + 1]) : -1;
    int low = high >= 0 ? HexDigit(column[i + 2]) : -1;
    if (low < 0) throw std::runtime_error("bad escape in " + column);
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::vector<TableCase> ReadTable() {
  std::ifstream in(kTable);
  if (!in) throw std::runtime_error(std::string("cannot read ") + kTable);
  std::vector<TableCase> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) columns.push_back(f);
    if (line.back() == '\t') columns.emplace_back();  // an empty subject
    if (columns.size() != 5) throw std::runtime_error("line " + std::to_string(number) + ": not five columns");
    cases.push_back({number, columns[0], columns[2], columns[3], columns[4]});
  }
  return cases;
}

// "match", "nomatch", "error" (a syntax error, number 5) or any other error in full.
std::string Answer(const std::string& pattern, const std::string& subject) {
  try {
    return Regex(pattern, {true, false}).Test(subject) ? "match" : "nomatch";
  } catch (const Error& e) {
    if (e.number() == err::kInvalidCall && e.description().rfind("Syntax error in regular expression: ", 0) == 0)
      return "error";
    return "error " + std::to_string(e.number()) + ": " + e.description();
  }
}

const KnownDifference* FindKnown(const TableCase& c) {
  for (const KnownDifference& k : kKnownDifferences)
    if (c.file == k.file && c.pattern == k.pattern && c.subject == k.subject) return &k;
  return nullptr;
}

void RunTable() {
  std::vector<TableCase> cases;
  try {
    cases = ReadTable();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  ASSERT_FALSE(cases.empty());
  size_t passed = 0, known = 0;
  std::vector<const KnownDifference*> seen;
  for (const TableCase& c : cases) {
    std::string got = Answer(Decode(c.pattern), Decode(c.subject));
    const KnownDifference* k = FindKnown(c);
    if (k) {
      seen.push_back(k);
      EXPECT_EQ(got, k->answer) << "known difference changed, line " << c.line << " " << c.file << ": " << c.pattern
                                << " on " << c.subject.substr(0, 80) << " (" << k->reason << ")";
      known += got == k->answer;
    } else {
      EXPECT_EQ(got, c.expected) << "line " << c.line << " " << c.file << ": " << c.pattern << " on "
                                 << c.subject.substr(0, 80);
      passed += got == c.expected;
    }
  }
  for (const KnownDifference& k : kKnownDifferences) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), &k), seen.end())
        << "known difference not in the table: " << k.file << " " << k.pattern;
  }
  std::cout << passed << " of " << cases.size() << " cases pass, " << known << " give their known difference\n";
}

TEST(RegexConformance, Test262TableOnTheJit) { RunTable(); }

TEST(RegexConformance, Test262TableOnTheInterpreter) {
  ScopedRegexInterpreter interpreter;
  RunTable();
}

}  // namespace
}  // namespace quillon::platform
