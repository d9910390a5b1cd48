// The registering members of FormValidator and the tag and GUID readers on arbitrary texts:
// only quillon::Error may escape, every registered pair keeps its limits, every value a
// control writes into the page is encoded (no raw '"', '<' or '>' comes from the value), and
// an apostrophe-quoted attribute value is read back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <quillon/quillon.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/html.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "forms/form_validator.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillon::settings::Override("log", "none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillon;
  FuzzedDataProvider fdp(data, size);
  FormValidator v;
  static const char* const kTypes[] = {"text", "TEXT", "textarea", "radio", "Radio", "checkbox", "select"};
  while (fdp.remaining_bytes() > 0) {
    const std::string a = fdp.ConsumeRandomLengthString(300), b = fdp.ConsumeRandomLengthString(64);
    try {
      switch (fdp.ConsumeIntegralInRange(0, 5)) {
        case 0: {
          const std::string value = fdp.ConsumeRandomLengthString(64);
          const std::string out = v.Control(kTypes[fdp.ConsumeIntegralInRange(0, 6)], "N", "I", "", Variant(value),
                                            fdp.ConsumeBool(), fdp.ConsumeBool(), "");
          // Name, id, style and additional text are fixed here, so any markup comes from the value.
          size_t quotes = 0;
          for (char c : out) quotes += c == '"';
          const std::string encoded = HtmlEncode(value);
          Check(out.empty() || out.find("value=\"" + encoded + "\"") != std::string::npos ||
                out.find(">" + encoded + "</textarea>") != std::string::npos);
          Check(quotes % 2 == 0);
          break;
        }
        case 1:
          Check(v.Hidden("N", "I", a).find(HtmlEncode(a)) != std::string::npos);
          break;
        case 2:
          v.ReadOnlyForHidden(a);
          break;
        case 3:
          v.Readonly(a, b, fdp.ConsumeBool());
          break;
        case 4:
          v.Remove(a, b);
          break;
        default: {
          // A value quoted with apostrophes, holding none and not ending in a backslash, is read
          // back as written: the first " name=" of this tag is the one after "<x".
          const std::string value = fdp.ConsumeRandomLengthString(64);
          if (value.find('\'') == std::string::npos && (value.empty() || value.back() != '\\'))
            Check(GetTagAttribute("<x " + b + "='" + value + "' y='z'>", b) == value);
          (void)IsFormGuidText(a);
          (void)GetTagAttribute(a, b);
          break;
        }
      }
    } catch (const Error&) {
    }
  }
  for (const auto& [name, value] : v.Pairs()) Check(text::Length(name) <= 255 && text::Length(value) <= 8000);
  return 0;
}
