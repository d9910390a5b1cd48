/*
 * Converts text between UTF-8 and the Windows-1252 code page, one code point at a time, with one
 * byte per character on the 1252 side.
 */
#include "platform/ansi.hpp"

#include "core/text.hpp"

namespace quillon::platform::ansi {

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : text::Decode(utf8)) out.push_back(static_cast<char>(text::Cp1252Code(c)));
  return out;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) text::AppendUtf8(out, text::Cp1252Char(static_cast<unsigned char>(b)));
  return out;
}

}  // namespace quillon::platform::ansi
