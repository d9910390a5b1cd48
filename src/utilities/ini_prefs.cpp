/*
 * Saves, reads and deletes settings in INI files. Each method first converts its arguments to the
 * code page in place, which the caller sees, and then makes one call to the platform's INI
 * functions with the converted text. Saving and both kinds of deletion share WriteString and
 * differ only in which pointers are null. The class holds no data of its own.
 */
#include "utilities/ini_prefs.hpp"

#include "platform/host_text.hpp"
#include "platform/ini_file.hpp"

namespace quillon {
namespace {

constexpr std::string_view kSource = "quillon.InIPrefs";

// The arguments as the code page gives them back.
template <class... S>
void ToCodePage(S&... s) {
  ((s = platform::ansi::RoundTrip(s)), ...);
}

}  // namespace

void InIPrefs::ProfileSaveItem(std::string& lpSectionName, std::string& lpKeyName, std::string& lpValue,
                               std::string& inifile) {
  // Comes before the write, so the file and the caller's variables hold the same converted text.
  ToCodePage(lpSectionName, lpKeyName, lpValue, inifile);
  platform::ini::WriteString(lpSectionName, &lpKeyName, &lpValue, inifile, kSource);
}

std::string InIPrefs::ProfileGetItem(std::string& lpSectionName, std::string& lpKeyName, std::string& defaultValue,
                                     std::string& inifile) {
  // The default is converted too, so a default returned for a missing key is also in the code
  // page.
  ToCodePage(lpSectionName, lpKeyName, defaultValue, inifile);
  return platform::ini::GetString(lpSectionName, lpKeyName, defaultValue, inifile);
}

void InIPrefs::ProfileDeleteItem(std::string& lpSectionName, std::string& lpKeyName, std::string& inifile) {
  ToCodePage(lpSectionName, lpKeyName, inifile);
  // A null value removes the key; a pointer to an empty string would be a value to write.
  platform::ini::WriteString(lpSectionName, &lpKeyName, nullptr, inifile, kSource);
}

void InIPrefs::ProfileDeleteSection(std::string& lpSectionName, std::string& inifile) {
  ToCodePage(lpSectionName, inifile);
  // With the key null as well, the whole section goes.
  platform::ini::WriteString(lpSectionName, nullptr, nullptr, inifile, kSource);
}

const ClassInfo& InIPrefs::Class() const {
  static const ClassInfo info =
      ClassBuilder<InIPrefs>("InIPrefs")
          .Method("ProfileSaveItem", &InIPrefs::ProfileSaveItem, "lpSectionName", "lpKeyName", "lpValue", "inifile")
          .Doc("Writes a value under a key of a section of an INI file, creating what is missing.")
          .Method("ProfileGetItem", &InIPrefs::ProfileGetItem, "lpSectionName", "lpKeyName", "defaultValue", "inifile")
          .Doc("The value of a key of an INI file, or the default; at most 2047 characters.")
          .Method("ProfileDeleteItem", &InIPrefs::ProfileDeleteItem, "lpSectionName", "lpKeyName", "inifile")
          .Doc("Removes a key from a section of an INI file.")
          .Method("ProfileDeleteSection", &InIPrefs::ProfileDeleteSection, "lpSectionName", "inifile")
          .Doc("Removes a section with all its keys from an INI file.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.InIPrefs", InIPrefs);

}  // namespace quillon
