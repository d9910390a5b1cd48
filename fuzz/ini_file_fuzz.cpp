// The INI reader and editor on arbitrary files and names: no crash or read outside the data;
// an edit that CheckEdit lets through is found again by a lookup, as the reader normalises
// it (blanks around it and one pair of quotes dropped, code page applied), and removing the
// key or its section takes out the lines it should.
#include <fuzzer/FuzzedDataProvider.h>

#include <quillon/quillon.hpp>

#include <cstdlib>
#include <string>

#include "platform/host_text.hpp"
#include "platform/ini_file.hpp"

namespace {

using namespace quillon;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Expected(const std::string& value) {
  std::string a = platform::ansi::FromUtf8(value);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!a.empty() && blank(a.front())) a.erase(0, 1);
  while (!a.empty() && blank(a.back())) a.pop_back();
  if (a.size() >= 2 && (a.front() == '"' || a.front() == '\'') && a.back() == a.front()) a = a.substr(1, a.size() - 2);
  return platform::ansi::ToUtf8(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string section = fdp.ConsumeRandomLengthString(24);
  const std::string key = fdp.ConsumeRandomLengthString(24);
  const std::string value = fdp.ConsumeRandomLengthString(64);
  const std::string content = fdp.ConsumeRemainingBytesAsString();
  namespace ini = platform::ini;
  ini::Lookup(content, section, key);
  try {
    ini::CheckEdit(section, &key, &value, "f.ini", "fuzz");
  } catch (const Error& e) {
    Check(e.number() == 5);
    return 0;
  }
  const std::string edited = ini::Edit(content, section, &key, &value);
  Check(ini::Lookup(edited, section, key) == Expected(value));
  // Removing the key takes exactly its line; removing the section at least its header and that line.
  const auto lines = [](const std::string& c) { return static_cast<long>(platform::SplitLines(c).size()); };
  Check(lines(ini::Edit(edited, section, &key, nullptr)) == lines(edited) - 1);
  Check(lines(ini::Edit(edited, section, nullptr, nullptr)) <= lines(edited) - 2);
  return 0;
}
