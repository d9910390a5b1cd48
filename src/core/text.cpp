/*
 * Measures, slices, searches and converts UTF-8 text, taking positions in code points while
 * working on byte offsets underneath. Multi-byte text is stepped through with SequenceAt; where it
 * returns 0, the byte counts as one character and the walk moves on by one, so no loop can stall.
 * Slicing and searching turn a code-point position into bytes with Offset, and InStr turns its hit
 * back with Length. Case-insensitive search and comparison rest on the folding of LCase. Nothing
 * here keeps state, and the trims return views into the caller's text, which must outlive them.
 */
#include "core/text.hpp"

#include <quillon/quillon.hpp>

#include "core/raise.hpp"

namespace quillon::text {
namespace {

// Windows-1252 codes 0x80..0x9F; 0 marks the five unassigned codes.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t FoldLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Latin-1 capitals lie 32 below their small letters. 0xD7 is the multiplication sign, not a
  // letter; 0xDF (sharp s) is outside the range and stays as it is.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // The partner of this capital is in Latin-1, so no fixed distance applies.
  if (c == 0x0178) return 0xFF;
  if (c == 0x0160 || c == 0x0152 || c == 0x017D) return c + 1;
  return c;
}
char32_t FoldUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x0178;
  if (c == 0x0161 || c == 0x0153 || c == 0x017E) return c - 1;
  return c;
}

}  // namespace

std::u32string Decode(std::string_view s) {
  std::u32string r;
  // A code point takes at least one byte, so the byte count is an upper bound and the loop never
  // reallocates.
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = SequenceAt(s, i, &c);
    if (n == 0) {
      // Only one byte is given up, then decoding restarts at the next: E2 82 41 gives U+FFFD,
      // U+FFFD, "A".
      r.push_back(0xFFFD);
      ++i;
    } else {
      r.push_back(c);
      i += n;
    }
  }
  return r;
}

// Picks the shortest form by range, as SequenceAt rejects overlong ones. U+20AC takes the
// three-byte branch and becomes E2 82 AC. The value itself is not checked, so the caller passes a
// valid code point.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Encode(std::u32string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char32_t c : s) AppendUtf8(r, c);
  return r;
}

size_t Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t k = SequenceAt(s, i, nullptr);
    i += k ? k : 1;
  }
  return n;
}

size_t Offset(std::string_view s, size_t n) {
  // Every code point takes at least one byte: a text of at most n bytes ends before code point n.
  if (s.size() <= n) return s.size();
  // For a text of 1-, 2- and 3-byte characters and n = 2, the walk adds 1 and 2 and returns 3, the
  // start of the third character.
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    size_t k = SequenceAt(s, i, nullptr);
    i += k ? k : 1;
    --n;
  }
  return i;
}

std::string Left(std::string_view s, size_t n) { return std::string(s.substr(0, Offset(s, n))); }

std::string Right(std::string_view s, size_t n) {
  size_t len = Length(s);
  // Also keeps len - n below from wrapping around.
  if (n >= len) return std::string(s);
  return std::string(s.substr(Offset(s, len - n)));
}

std::string Mid(std::string_view s, size_t start1, size_t len) {
  if (start1 < 1) Raise(err::kInvalidCall, kLibrarySource);
  // A start beyond the text gives b == s.size(), for which substr returns an empty view instead of
  // throwing.
  size_t b = Offset(s, start1 - 1);
  if (len == std::string::npos) return std::string(s.substr(b));
  std::string_view rest = s.substr(b);
  // The length is counted from the start of `rest`, so a length running past the end is cut to
  // what is there.
  return std::string(rest.substr(0, Offset(rest, len)));
}

int Cp1252Code(char32_t c) {
  // These ranges have the same numbers in both sets; only 0x80..0x9F needs the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c && c != 0) return 0x80 + i;
  // An unassigned code stands for itself, which mirrors Cp1252Char: 0x81 survives the trip both
  // ways, while U+0080 gives 63 because code 0x80 is taken by U+20AC.
  if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] == 0) return static_cast<int>(c);
  return 63;
}

char32_t Cp1252Char(int code) {
  if (code < 0 || code > 255) Raise(err::kInvalidCall, kLibrarySource);
  if (code >= 0x80 && code <= 0x9F) {
    char32_t c = kHigh[code - 0x80];
    return c ? c : static_cast<char32_t>(code);
  }
  return static_cast<char32_t>(code);
}

std::string Chr(int code) {
  std::string r;
  AppendUtf8(r, Cp1252Char(code));
  return r;
}

int Asc(std::string_view s) {
  if (s.empty()) Raise(err::kInvalidCall, kLibrarySource);
  char32_t c;
  size_t n = SequenceAt(s, 0, &c);
  // An invalid first byte is treated as U+FFFD, which is not in the code page, so the result is
  // 63.
  return Cp1252Code(n ? c : 0xFFFD);
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (char32_t c : Decode(s)) {
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two surrogates: U+1F600 leaves 0xF600,
      // giving D83D and DE00. Decode never yields a surrogate, so the other branch cannot write
      // half a pair.
      c -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(c));
    }
  }
  return r;
}

std::string_view LTrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
std::string_view RTrim(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}
std::string_view Trim(std::string_view s) { return RTrim(LTrim(s)); }

namespace {
// The text with every character mapped by `fold`; ASCII letters by `ascii`; invalid bytes kept.
template <class AsciiFold, class Fold>
std::string MapCase(std::string_view s, AsciiFold ascii, Fold fold) {
  std::string r;
  // The folds map two-byte characters to two-byte characters, so the result has exactly the byte
  // length of `s`.
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      r.push_back(static_cast<char>(ascii(b)));
      ++i;
      continue;
    }
    char32_t c;
    size_t n = SequenceAt(s, i, &c);
    if (!n) {
      // Copied rather than replaced by U+FFFD, so that case mapping does not alter bytes it cannot
      // read.
      r.push_back(s[i]);
      ++i;
      continue;
    }
    AppendUtf8(r, fold(c));
    i += n;
  }
  return r;
}
}  // namespace

std::string LCase(std::string_view s) {
  return MapCase(
      s, [](unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; }, FoldLower);
}

std::string UCase(std::string_view s) {
  return MapCase(
      s, [](unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; }, FoldUpper);
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    // Texts of different lengths can only be equal through a non-ASCII case fold.
    auto ascii = [](std::string_view s) {
      for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
      return true;
    };
    if (ascii(a) && ascii(b)) return false;
  } else {
    // Texts of equal length are compared in place without allocating; the first non-ASCII byte on
    // either side hands over to the full folding at the end.
    bool ascii = true;
    for (size_t i = 0; i < a.size(); ++i) {
      auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 0x80 || y >= 0x80) {
        ascii = false;
        break;
      }
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      // Final even if non-ASCII bytes follow, since ASCII letters fold only to ASCII.
      if (x != y) return false;
    }
    if (ascii) return true;
  }
  return LCase(a) == LCase(b);
}

std::string Replace(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches everywhere without advancing, so the loop would never end.
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (true) {
    size_t p = s.find(from, i);
    if (p == std::string_view::npos) break;
    r.append(s.substr(i, p - i));
    r.append(to);
    // The search resumes in the source after the match, so inserted text is not searched again:
    // "aa" to "b" in "aaa" gives "ba".
    i = p + from.size();
  }
  r.append(s.substr(i));
  return r;
}

size_t InStr(std::string_view s, std::string_view what, size_t start1, bool ignoreCase) {
  if (start1 < 1) Raise(err::kInvalidCall, kLibrarySource);
  // These own the folded texts that `s` and `what` point to below, so they must live until the
  // return.
  std::string hs, nd;
  if (ignoreCase) {
    hs = LCase(s);
    nd = LCase(what);
    s = hs;
    what = nd;
  }
  size_t b = Offset(s, start1 - 1);
  // Offset stops at the end of the text, so Length has to tell a start just past the last
  // character from one further out. In "abc", start 4 goes on and finds an empty `what` at 4;
  // start 5 returns 0.
  if (b > s.size() || (b == s.size() && start1 - 1 > Length(s))) return 0;
  size_t p = s.find(what, b);
  if (p == std::string_view::npos) return 0;
  // Turns the byte position into characters: a hit at byte 5, after a two-byte and a three-byte
  // character, is position 3.
  return Length(s.substr(0, p)) + 1;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> r;
  if (sep.empty()) {
    r.emplace_back(s);
    return r;
  }
  size_t i = 0;
  while (true) {
    size_t p = s.find(sep, i);
    if (p == std::string_view::npos) {
      // The rest is added even when empty, so the result has one more element than there are
      // separators: "a,,b" gives "a", "" and "b", and an empty text gives one empty element.
      r.emplace_back(s.substr(i));
      break;
    }
    r.emplace_back(s.substr(i, p - i));
    i = p + sep.size();
  }
  return r;
}

}  // namespace quillon::text
