// The registry-file reader on arbitrary files: no crash or read outside the data; writing a
// parsed file back and reading it again is stable from the second round on; and a string set
// under a key reads back after a round through the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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
  // A single-byte file keeps only the code page's characters of the path and the value (unless
  // it has to be written in UTF-8 or UTF-16 to read back at all); a
  // REGEDIT4 file writes a text with control characters as single-byte hex(1) in any case.
  using quillon::platform::ansi::RoundTrip;
  const bool control =
      std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (h.singleByte())
    Check(back.GetString(RoundTrip(path), "") == RoundTrip(value) || back.GetString(path, "") == value);
  else
    Check(back.GetString(path, "") == (control && !h.version5() ? RoundTrip(value) : value));
  return 0;
}
