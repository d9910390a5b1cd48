// Private header: registration of quillon's classes in the class-registration hive (the
// registry export file of platform/reg_hive.hpp), as quillon-regsvr and the install do it.
//
// For each programmatic identifier P ("quillon.address") with its class identifier C:
//   HKEY_CLASSES_ROOT\P                          @ = P
//   HKEY_CLASSES_ROOT\P\CLSID                    @ = C
//   HKEY_CLASSES_ROOT\CLSID\C                    @ = P
//   HKEY_CLASSES_ROOT\CLSID\C\InprocServer32     @ = the library file, ThreadingModel = Both
//   HKEY_CLASSES_ROOT\CLSID\C\ProgID             @ = P
// C is a name-based (version 5) UUID of P in lower case, so it is the same in every build and
// for every letter case of the name.
//
// Contract: any thread may call these; writers of the process are serialised and the file is
// replaced atomically. A file that exists but is no registry export file, or cannot be read,
// is never overwritten: that fails with error 75 naming the file, as does a file that cannot
// be written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::registration {

inline constexpr int32_t kPathFileAccess = 75;  // Path/File access error

// "{XXXXXXXX-XXXX-5XXX-YXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string ClassId(std::string_view progId);

// The programmatic identifiers of quillon's own classes ("quillon." names), sorted.
std::vector<std::string> OwnProgIds();

// Writes the entries of `progIds` with the server `library` into the hive file `hive`
// (created with its directory when missing), and removes the entries of quillon classes that
// name the same library but are no longer in `progIds`.
void Register(const std::string& hive, const std::string& library, const std::vector<std::string>& progIds);

// Removes the entries of every quillon class ("quillon." name whose class identifier is
// ClassId of it) from the hive file; with `library`, only those whose in-process server is
// that file. Returns the number of classes removed; a missing file removes none.
size_t Unregister(const std::string& hive, const std::optional<std::string>& library);

// The library file this code was loaded from, with symbolic links resolved (libquillon.so.X.Y.Z,
// or the program that links the layers).
std::string LoadedModuleFile();

}  // namespace quillon::registration
