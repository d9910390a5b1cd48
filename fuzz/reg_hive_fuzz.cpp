// The registry-file reader on arbitrary files: no crash or read outside the data; writing a
// parsed file back and reading it again is stable from the second round on; and a string set
// under a key reads back after a round through the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "platform/host_text.hpp"
#include "platform/reg_hive.hpp"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillon::platform::reg::Hive;
  namespace text = quillon::text;
  FuzzedDataProvider fdp(data, size);
  std::string name = fdp.ConsumeRandomLengthString(32);
  std::string value = fdp.ConsumeRandomLengthString(64);
  const std::string file = fdp.ConsumeRemainingBytesAsString();

  Hive h = Hive::Parse(file);
  h.GetString("HKEY_CLASSES_ROOT\\" + name, "");
  if (!h.recognised()) return 0;
  const std::string first = h.Serialise();
  const std::string second = Hive::Parse(first).Serialise();
  Check(Hive::Parse(second).Serialise() == second);

  // Texts of the library are UTF-8; key paths never hold line breaks or NUL; a value is any
  // text but NUL.
  name = text::Encode(text::Decode(name));
  std::erase_if(name, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  value = text::Encode(text::Decode(value));
  std::erase(value, '\0');
  const std::string path = "HKEY_CLASSES_ROOT\\" + name;
  h.SetString(path, "", value);
  const Hive back = Hive::Parse(h.Serialise());
  Check(back.recognised());
  // A version 5 file in UTF-8 or UTF-16 keeps both exactly. A single-byte file may keep only
  // the code page's characters of the path and the value, and REGEDIT4 writes a text with
  // control characters as single-byte hex(1) in any case.
  using quillon::platform::ansi::RoundTrip;
  if (h.version5() && !h.singleByte()) {
    Check(back.GetString(path, "") == value);
  } else {
    bool found = false;
    for (const std::string& p : {path, RoundTrip(path)})
      for (const std::string& v : {value, RoundTrip(value)}) found = found || back.GetString(p, "") == v;
    Check(found);
  }
  return 0;
}
