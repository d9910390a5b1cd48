#include "core/html.hpp"

#include "core/text.hpp"

namespace quillon {

std::string HtmlEncode(std::string_view input) {
  std::u32string cs = text::Decode(input);
  std::string out;
  out.reserve(input.size() + input.size() / 8);
  for (size_t i = 0; i < cs.size(); ++i) {
    char32_t c = cs[i];
    if (c == 0xC2 && i + 1 < cs.size() && cs[i + 1] == 0xA0) {
      out.push_back(' ');
      ++i;
      continue;
    }
    int code = text::Cp1252Code(c);
    switch (code) {
      case 34:
        out += "&quot;";
        continue;
      case 38:
        out += "&amp;";
        continue;
      case 60:
        out += "&lt;";
        continue;
      case 62:
        out += "&gt;";
        continue;
      default:
        break;
    }
    if (code < 32 || code > 127) {
      out += "&#";
      out += std::to_string(code);
      out.push_back(';');
    } else {
      text::AppendUtf8(out, c);
    }
  }
  return out;
}

bool IsEmailAddress(std::string_view s) {
  if (s.empty()) return false;
  size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (s.find('.', at) == std::string_view::npos) return false;
  size_t dot = s.rfind('.');
  size_t after = text::Length(s.substr(dot + 1));
  return after == 2 || after == 3;
}

}  // namespace quillon
