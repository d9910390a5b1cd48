// Private header: the public class `dllInfo` (quillon.dllInfo), where a registered component's
// file lies and which file version it carries.
//
// Registrations come from the class-registration hive, the registry export file named by the
// setting registry_file (platform/reg_hive.hpp, utilities/class_registration.hpp); version
// texts from the version resource in the file itself (platform/version_resource.hpp): a PE
// file's RT_VERSION resource, or the section quillon's own library carries. Every missing
// key, value, file or resource answers the empty text; nothing is reported. Key paths, values
// and the version text pass through the single-byte code page (characters outside
// Windows-1252 become "?"). Stateless; any thread may call it.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"

namespace quillon {

class dllInfo : public Object {
 public:
  // GetFileVersion(FindServerByProgId(sObject)).
  std::string VersionInfo(std::string& sObject);
  // FindServerByProgId(sObject).
  std::string DllPath(std::string& sObject);

  // The private lookups of the class, open to the library's own code and its tests.
  // A string value under HKEY_CLASSES_ROOT ("" names the key's default value); "" when the
  // key or value is missing or the value with its terminating zero needs 1024 bytes or more.
  static std::string GetRegistryString(std::string_view keyPath, std::string_view valueName);
  // The in-process server of a class identifier, overridden by its local server when it has
  // one; false (and `path` unchanged) when it has neither or `clsid` is empty.
  static bool FindServerByClsid(std::string_view clsid, std::string& path);
  // The server of the class registered under a programmatic identifier, or "".
  static std::string FindServerByProgId(std::string_view progId);
  // The FileVersion text of the first translation of the file's version resource, at most
  // 254 characters; "" without a resource, a translation or the text.
  static std::string GetFileVersion(const std::string& path);
  // The same for a version block already read.
  static std::string VersionText(std::span<const uint8_t> block);
  // The file a registered server value names: the text inside quotes when it starts with one;
  // for a local server, also without the command-line switches that follow the program.
  static std::string ServerFile(std::string_view registered, bool localServer);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
