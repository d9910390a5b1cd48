// HtmlEncode on arbitrary bytes: the result holds no markup character and no control
// character, every '&' starts one of the entities it writes, it is valid UTF-8, and reading
// the entities back gives the input (with "Â" + no-break space as one blank).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/html.hpp"
#include "core/text.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string ReadBack(const std::string& out) {
  std::string r;
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '&') {
      r.push_back(out[i++]);
      continue;
    }
    std::string_view rest = std::string_view(out).substr(i);
    struct Entity {
      std::string_view name;
      char c;
    };
    bool named = false;
    for (Entity e : {Entity{"&quot;", '"'}, Entity{"&amp;", '&'}, Entity{"&lt;", '<'}, Entity{"&gt;", '>'}}) {
      if (rest.substr(0, e.name.size()) == e.name) {
        r.push_back(e.c);
        i += e.name.size();
        named = true;
        break;
      }
    }
    if (named) continue;
    Check(rest.size() > 3 && rest[1] == '#');
    size_t j = 2;
    int code = 0;
    while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9' && j < 6) code = code * 10 + (rest[j++] - '0');
    Check(j > 2 && j < rest.size() && rest[j] == ';' && code <= 255);
    Check(code < 32 || code > 127);
    r += quillon::text::Chr(code);
    i += j + 1;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillon;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = HtmlEncode(in);
  for (unsigned char c : out) Check(c >= 32 && c != '<' && c != '>' && c != '"');
  std::u32string chars = text::Decode(out);
  Check(text::Encode(chars) == out);
  for (char32_t c : chars) Check(c < 0x80 || text::Cp1252Code(c) == 63);
  std::string expected = text::Replace(text::Encode(text::Decode(in)), "\xC3\x82\xC2\xA0", " ");
  Check(ReadBack(out) == expected);
  return 0;
}
