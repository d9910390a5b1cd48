/*
 * Trims and splits text and converts between UTF-8, Windows-1252 and UTF-16LE. The views that
 * TrimBlanks and SplitLines return point into the caller's text, which has to outlive them, while
 * the converters build new strings.
 */
#include "platform/host_text.hpp"

#include "core/text.hpp"

namespace quillon::platform {

std::string_view TrimBlanks(std::string_view v) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

std::string FromUtf16Le(std::string_view bytes, bool stopAtZero) {
  std::string out;
  // An odd last byte is no full unit and is ignored.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c == 0 && stopAtZero) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The extra step of i skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Only one CR goes, so a line ending in CR CR LF keeps the first CR as part of its text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace quillon::platform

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
