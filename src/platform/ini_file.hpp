// Private header: INI files with the host's private-profile rules, the stand-in for its
// GetPrivateProfileString / WritePrivateProfileString functions.
//
// The file format, as the host's functions write and read it:
//   - a line "[name]" opens a section (blanks around the name are ignored; a line with no
//     closing "]" names the section with the rest of the line);
//   - inside a section, a line "key=value" holds a key; blanks around the key and the value
//     are ignored, and a value enclosed in one pair of double or single quotes loses them;
//   - lines starting with ";" are comments; other lines are kept and ignored;
//   - section and key names are compared without regard to letter case; the first section of
//     a name and, in it, the first key of a name count;
//   - the file is in the single-byte code page (Windows-1252); lines end in CR LF (an edit
//     keeps the ending the file already uses), a final line may lack its ending.
// Texts handed in and out are UTF-8; characters outside the code page are stored as "?".
//
// File names: a name without a directory is taken from the configured INI directory (the
// setting ini_directory, default <state directory>/ini), never from the current directory;
// a name with a directory is used as given. "\" counts as a directory separator.
//
// Contract: any thread may call these; edits of the process are serialised and each replaces
// the file atomically (platform/host_files.hpp). As the host's functions do, a file that
// cannot be read or written gives no error: an edit has no effect and a read gives the
// default. Names and values that would change the file's structure are refused (CheckEdit).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform::ini {

// The host's buffer of ProfileGetItem: values come back cut to kBufferChars - 1 characters.
inline constexpr size_t kBufferChars = 2048;

// The path a file name stands for ("" for an empty name).
std::string ResolvePath(std::string_view fileName);
// The configured INI directory.
std::string Directory();

// Raises err::kInvalidCall (source `source`) when the edit would break the file's structure:
// a section with a line break or "]", a key with a line break or "=" or that starts with "["
// or ";", a value with a line break; a NUL character in any of them or in the file name.
void CheckEdit(std::string_view section, const std::string* key, const std::string* value, std::string_view fileName,
               std::string_view source);

// GetPrivateProfileString(section, key, default, buffer of `bufferChars`, file): the value
// of the key, or the default with its trailing blanks removed, cut to bufferChars - 1
// characters.
std::string GetString(std::string_view section, std::string_view key, std::string_view fallback,
                      std::string_view fileName, size_t bufferChars = kBufferChars);

// WritePrivateProfileString(section, key, value, file): with a key and a value, sets the
// key (creating file, section and key as needed); with a key and no value, removes the key;
// with neither, removes the section with its keys. Checks with CheckEdit first; returns
// false when the file could not be read or written.
bool WriteString(std::string_view section, const std::string* key, const std::string* value, std::string_view fileName,
                 std::string_view source);

// The same two on a file's content (Windows-1252 bytes), for tests and fuzzers: the value of
// the key, and the content after an edit.
std::optional<std::string> Lookup(std::string_view content, std::string_view section, std::string_view key);
std::string Edit(std::string_view content, std::string_view section, const std::string* key, const std::string* value);

}  // namespace quillon::platform::ini
