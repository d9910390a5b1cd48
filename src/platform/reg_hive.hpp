// Private header: the class-registration hive, kept as a registry export file (".reg").
//
// The file format is the registry editor's export format:
//   - a header line "Windows Registry Editor Version 5.00" (then the file is usually UTF-16LE
//     with a byte-order mark) or "REGEDIT4" (single-byte text); a plain file is read as UTF-8
//     when it is valid UTF-8, else as Windows-1252 (a REGEDIT4 file of plain ASCII is
//     written back as Windows-1252);
//   - "[HKEY_CLASSES_ROOT\path]" starts a key; "[-HKEY_...\path]" removes a key with its subkeys;
//   - under a key, lines "@=data" (the default value) and "\"name\"=data"; the data is a
//     string in double quotes (\\ and \" escaped), "-" (removes the value), dword:XXXXXXXX,
//     hex:.., or hex(n):.. (a hexadecimal line may continue on the next, unless blank, after a final "\");
//   - lines starting with ";" are comments; key paths and value names are compared without
//     regard to letter case.
// Strings (REG_SZ, and hex(1) / hex(2) values, which are read as their text: UTF-16LE in a
// version 5 file, single-byte in a REGEDIT4 file) are what lookups answer; other kinds are
// kept as written and answer nothing.
//
// Contract: Hive is a value type, used by one thread at a time. Parsing never fails: a file
// without a known header is an empty, unrecognised hive; lines that do not parse are skipped.
// Writing keeps every key and value that was read (comments are not kept) in the file's own
// header and encoding; a new file is written as version 5, UTF-16LE with a byte-order mark.
// (Single-byte output that would read back as UTF-8 is written as UTF-16 for version 5 and as
// UTF-8 for REGEDIT4 instead.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform::reg {

class Hive {
 public:
  static Hive Parse(std::string_view fileBytes);

  // True when the file had a known header (an empty file is a new hive, also recognised).
  bool recognised() const { return recognised_; }
  // True for a "Windows Registry Editor Version 5.00" file (and a new one), false for REGEDIT4.
  bool version5() const { return version5_; }
  // True when the file is written in the single-byte code page (characters outside it are lost).
  bool singleByte() const { return encoding_ == Encoding::kAnsi; }

  // The string value `name` ("" for the default value) of the key at `path`
  // ("HKEY_CLASSES_ROOT\CLSID\{...}"); nullopt when the key, the value or a string is not there.
  std::optional<std::string> GetString(std::string_view path, std::string_view name) const;
  // The paths of the keys directly or indirectly below `path`, and `path` itself if it exists.
  std::vector<std::string> KeysUnder(std::string_view path) const;

  // Sets a string value, creating the key (not its parents: a .reg file lists keys by path).
  void SetString(std::string_view path, std::string_view name, std::string_view value);
  // Removes the key at `path` with all its subkeys.
  void DeleteTree(std::string_view path);

  // The file's bytes.
  std::string Serialise() const;

 private:
  struct Value {
    std::string name;  // "" for the default value
    bool isString = false;
    std::string text;  // a string's text (UTF-8)
    std::string data;  // any other kind: the data as written after "="
  };
  struct Key {
    std::string path;
    std::vector<Value> values;
  };
  Key* Find(std::string_view path);
  const Key* Find(std::string_view path) const;

  bool recognised_ = false;
  bool version5_ = true;
  enum class Encoding { kUtf16, kUtf8, kAnsi } encoding_ = Encoding::kUtf16;
  bool utf8Bom_ = false;
  std::vector<Key> keys_;  // in file order
};

// The registry file: the setting registry_file, default <state directory>/classes.reg.
std::string HivePath();

// The string value of the key in the hive file at `file`; nullopt when the file cannot be
// read or holds no such value.
std::optional<std::string> ReadString(const std::string& file, std::string_view path, std::string_view name);

}  // namespace quillon::platform::reg
