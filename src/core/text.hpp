// Private header: text functions with code-point semantics over UTF-8, and the one
// Windows-1252 table behind every "character code" of the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::text {

// Length of the well-formed UTF-8 sequence at s[i] (its character into *out when out is not
// null), or 0 when the bytes there are no such sequence: overlong, a surrogate, beyond
// U+10FFFF, cut short. The one decoder every walk over UTF-8 text uses.
inline size_t SequenceAt(std::string_view s, size_t i, char32_t* out) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    if (out) *out = b;
    return 1;
  }
  size_t n;
  char32_t c;
  char32_t min;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (out) *out = c;
  return n;
}

// Decodes UTF-8; each byte of an invalid sequence becomes U+FFFD.
std::u32string Decode(std::string_view s);
void AppendUtf8(std::string& out, char32_t c);
std::string Encode(std::u32string_view s);

// Number of code points.
size_t Length(std::string_view s);
// Byte offset of code point `n` (or s.size() when the text is shorter).
size_t Offset(std::string_view s, size_t n);
std::string Left(std::string_view s, size_t n);
std::string Right(std::string_view s, size_t n);
// 1-based start as the platform's Mid; npos length means to the end.
std::string Mid(std::string_view s, size_t start1, size_t len = std::string::npos);

// Windows-1252 code of a character, 63 ("?") for characters outside the code page.
int Cp1252Code(char32_t c);
// Character of a Windows-1252 code 0..255 (the five unassigned codes map to C1 controls).
char32_t Cp1252Char(int code);
// Chr(): the UTF-8 text of a Windows-1252 code.
std::string Chr(int code);
// Asc(): code of the first character; error 5 on the empty text.
int Asc(std::string_view s);

std::u16string ToUtf16(std::string_view s);

// Trim of blanks (spaces only), as the platform's Trim.
std::string_view Trim(std::string_view s);
std::string_view LTrim(std::string_view s);
std::string_view RTrim(std::string_view s);

// Case mapping of ASCII and Latin-1 letters.
std::string LCase(std::string_view s);
std::string UCase(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);

// Replaces every occurrence, left to right, without overlap.
std::string Replace(std::string_view s, std::string_view from, std::string_view to);
// 1-based code-point position of `what` in `s` from code point `start1`, 0 when absent.
size_t InStr(std::string_view s, std::string_view what, size_t start1 = 1, bool ignoreCase = false);

std::vector<std::string> Split(std::string_view s, std::string_view sep);

}  // namespace quillon::text
