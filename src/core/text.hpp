// Private header: text functions with code-point semantics over UTF-8, and the one
// Windows-1252 table behind every "character code" of the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::text {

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
