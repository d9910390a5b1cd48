#include "core/html.hpp"

#include <array>
#include <charconv>

#include "core/text.hpp"

namespace quillon {

namespace {

// The code point of the sequence at `i` and its length; an invalid byte reads as U+FFFD, one
// byte long.
char32_t CharAt(std::string_view s, size_t i, size_t& length) {
  char32_t c;
  length = text::SequenceAt(s, i, &c);
  if (length == 0) {
    length = 1;
    c = 0xFFFD;
  }
  return c;
}

// The bytes copied as they stand: printable ASCII other than '"', '&', '<' and '>'.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int b = 32; b < 128; ++b) plain[b] = b != '"' && b != '&' && b != '<' && b != '>';
  return plain;
}();

}  // namespace

std::string HtmlEncode(std::string_view input) {
  std::string out;
  out.reserve(input.size() + input.size() / 8);
  AppendHtmlEncoded(out, input);
  return out;
}

void AppendHtmlEncoded(std::string& out, std::string_view input) {
  // Encoded in place from the UTF-8 text, one sequence at a time: most values are plain ASCII
  // and need no decoded copy. No reserve here: the caller's buffer grows geometrically.
  for (size_t i = 0; i < input.size();) {
    // A run of printable ASCII that needs no entity is copied as it stands, in one append.
    size_t run = i;
    while (run < input.size() && kPlain[static_cast<unsigned char>(input[run])]) ++run;
    if (run > i) {
      out.append(input.data() + i, run - i);
      i = run;
      continue;
    }
    size_t n;
    const char32_t c = CharAt(input, i, n);
    if (c == 0xC2 && i + n < input.size()) {
      size_t next;
      if (CharAt(input, i + n, next) == 0xA0) {
        out.push_back(' ');
        i += n + next;
        continue;
      }
    }
    i += n;
    const int code = text::Cp1252Code(c);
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
      char digits[12];
      char* end = std::to_chars(digits, digits + sizeof digits, code).ptr;
      out += "&#";
      out.append(digits, static_cast<size_t>(end - digits));
      out.push_back(';');
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      text::AppendUtf8(out, c);
    }
  }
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
