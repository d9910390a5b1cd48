/*
 * Resolves a programmatic identifier to its registered server file, and that file to its version
 * text. The path runs from the identifier's CLSID key to the class identifier, then to the
 * InprocServer32 and LocalServer32 keys, whose text ServerFile reduces to a file name; VersionInfo
 * goes on to read the version block of that file. An empty text stands for failure at each stage
 * and ends the chain, so a caller cannot tell a missing key from an overlong value.
 */
#include "utilities/dll_info.hpp"

#include <cstdio>
#include <filesystem>

#include "platform/host_text.hpp"
#include "platform/reg_hive.hpp"
#include "platform/version_resource.hpp"

namespace quillon {
namespace {

constexpr size_t kRegistryBuffer = 1024;  // bytes, the terminating zero included
constexpr size_t kVersionChars = 254;

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string dllInfo::GetRegistryString(std::string_view keyPath, std::string_view valueName) {
  // The key path and value name reach the registry in the code page, as the host's calls pass them.
  const std::optional<std::string> v =
      platform::reg::ReadString(platform::reg::HivePath(), "HKEY_CLASSES_ROOT\\" + platform::ansi::RoundTrip(keyPath),
                                platform::ansi::RoundTrip(valueName));
  if (!v) return {};
  const std::string ansi = platform::ansi::FromUtf8(*v);
  // The length is counted in code page bytes: 1022 plus the zero is 1023 and passes, while 1023
  // plus the zero is 1024 and gives the empty text.
  if (ansi.size() + 1 >= kRegistryBuffer) return {};
  return platform::ansi::ToUtf8(ansi);
}

std::string dllInfo::ServerFile(std::string_view registered, bool localServer) {
  registered = platform::TrimBlanks(registered);
  if (!registered.empty() && registered.front() == '"') {
    registered.remove_prefix(1);
    return std::string(registered.substr(0, registered.find('"')));
  }
  if (!localServer) return std::string(registered);
  // Unquoted: the longest part up to a blank that names a file, else the text less the
  // trailing words that are switches ("/Automation", "-Embedding").
  for (size_t end = registered.size();;) {
    std::string candidate(registered.substr(0, end));
    if (IsFile(candidate)) return candidate;
    // Searching from end - 1 skips the blank of the previous cut, so each round gets shorter. An
    // empty text must stop here, as end - 1 would wrap round.
    const size_t blank = end == 0 ? std::string_view::npos : registered.rfind(' ', end - 1);
    if (blank == std::string_view::npos) break;
    end = blank;
  }
  std::string_view rest = registered;
  for (;;) {
    const size_t blank = rest.find_last_of(" \t");
    // The first word has no blank before it and is never tested, so /opt/site/srv is kept despite
    // its leading slash.
    if (blank == std::string_view::npos) break;
    const std::string_view word = rest.substr(blank + 1);
    if (!word.empty() && word.front() != '/' && word.front() != '-') break;
    rest = rest.substr(0, blank);
    rest = platform::TrimBlanks(rest);  // its front is never blank
  }
  return std::string(rest);
}

bool dllInfo::FindServerByClsid(std::string_view clsid, std::string& path) {
  if (clsid.empty()) return false;
  bool found = false;
  const std::string key = "CLSID\\" + std::string(clsid);
  if (std::string inproc = GetRegistryString(key + "\\InprocServer32", ""); !inproc.empty()) {
    path = ServerFile(inproc, false);
    found = true;
  }
  // Read second, so that its assignment replaces the in-process path when both keys have a value.
  if (std::string local = GetRegistryString(key + "\\LocalServer32", ""); !local.empty()) {
    path = ServerFile(local, true);
    found = true;
  }
  return found;
}

std::string dllInfo::FindServerByProgId(std::string_view progId) {
  const std::string clsid = GetRegistryString(std::string(progId) + "\\CLSID", "");
  std::string path;
  if (!clsid.empty() && FindServerByClsid(clsid, path)) return path;
  return {};
}

std::string dllInfo::GetFileVersion(const std::string& path) {
  if (path.empty()) return {};
  const std::optional<std::vector<uint8_t>> block = platform::version::ReadFileBlock(path);
  return block ? VersionText(*block) : std::string();
}

std::string dllInfo::VersionText(std::span<const uint8_t> block) {
  const auto translation = platform::version::QueryValue(block, "\\VarFileInfo\\Translation");
  if (!translation || translation->size() < 4) return {};
  const auto& t = *translation;
  // Language and code page are unsigned 16-bit numbers: 65001 (UTF-8) is a code page too.
  const unsigned language = t[0] | (t[1] << 8), codePage = t[2] | (t[3] << 8);
  // The bytes 09 04 B0 04 give 0x0409 and 0x04B0, hence the table name 040904B0; its eight digits
  // and the terminating zero fill this buffer exactly.
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", language, codePage);
  const auto text = platform::version::QueryValue(block, std::string("\\StringFileInfo\\") + table + "\\FileVersion");
  if (!text) return {};
  std::string ansi = platform::ansi::FromUtf8(platform::version::Utf16Text(*text));
  // The cut is made while one byte is one character; in UTF-8 it could split a sequence.
  if (ansi.size() > kVersionChars) ansi.resize(kVersionChars);
  return platform::ansi::ToUtf8(ansi);
}

std::string dllInfo::VersionInfo(std::string& sObject) { return GetFileVersion(FindServerByProgId(sObject)); }

std::string dllInfo::DllPath(std::string& sObject) { return FindServerByProgId(sObject); }

const ClassInfo& dllInfo::Class() const {
  static const ClassInfo info = ClassBuilder<dllInfo>("dllInfo")
                                    .Method("VersionInfo", &dllInfo::VersionInfo, "sObject")
                                    .Doc("The file version text of a registered component's file, or empty.")
                                    .Method("DllPath", &dllInfo::DllPath, "sObject")
                                    .Doc("The registered server file of a programmatic identifier, or empty.")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.dllInfo", dllInfo);

}  // namespace quillon
