// Private header: text helpers of the host stand-ins' file formats: the host's single-byte
// (ANSI) code page, Windows-1252, blanks and lines. Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view v);
// The lines of a text: split at LF, each without a final CR; a final line break starts no
// further line.
std::vector<std::string_view> SplitLines(std::string_view text);
// UTF-16LE units to UTF-8, up to the end (or a first zero unit when `stopAtZero`); a surrogate
// without its other half becomes U+FFFD.
std::string FromUtf16Le(std::string_view bytes, bool stopAtZero);

}  // namespace quillon::platform

namespace quillon::platform::ansi {

// UTF-8 to Windows-1252 bytes; a character outside the code page becomes "?".
std::string FromUtf8(std::string_view utf8);
// Windows-1252 bytes to UTF-8 (every byte has a character).
std::string ToUtf8(std::string_view bytes);
// The text as it comes back from the code page: characters outside it become "?".
inline std::string RoundTrip(std::string_view utf8) { return ToUtf8(FromUtf8(utf8)); }

}  // namespace quillon::platform::ansi
