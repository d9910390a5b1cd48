// Private header: the public class `InIPrefs` (quillon.InIPrefs), settings kept in INI files.
//
// A thin layer over the private-profile stand-in (platform/ini_file.hpp), which holds the file
// format and the lookup rules. Every argument is a string by reference; as the host's
// single-byte calls do, each is written back converted to the code page (characters outside
// Windows-1252 become "?"). Saves and deletes refuse a section with a line break or "]", a
// key with a line break or "=" (or starting with "[" or ";"), a value with a line break, and a
// NUL character anywhere, with error 5 before the file is touched. A file that cannot be read
// or written gives no error: saves and deletes have no effect, ProfileGetItem answers the
// default. Stateless; any thread may call it.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class InIPrefs : public Object {
 public:
  void ProfileSaveItem(std::string& lpSectionName, std::string& lpKeyName, std::string& lpValue, std::string& inifile);
  // The key's value, or defaultValue (less its trailing blanks) when it is missing; cut to
  // 2047 characters.
  std::string ProfileGetItem(std::string& lpSectionName, std::string& lpKeyName, std::string& defaultValue,
                             std::string& inifile);
  void ProfileDeleteItem(std::string& lpSectionName, std::string& lpKeyName, std::string& inifile);
  void ProfileDeleteSection(std::string& lpSectionName, std::string& inifile);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
