/*
 * Keeps the COM registration of the quillon classes in a Windows registry export file. Register
 * and Unregister follow the same path: take the write lock, load the whole file into a Hive,
 * change it in memory and replace the file. Class identifiers are not stored in a table but
 * computed from the class name by ClassId, and the same computation later tells which entries in
 * the file belong to quillon.
 */
#include "utilities/class_registration.hpp"

#include <openssl/evp.h>

#include <quillon/quillon.hpp>

#include <algorithm>
#include <filesystem>

#include "core/raise.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "platform/host_files.hpp"
#include "platform/reg_hive.hpp"

namespace quillon::registration {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSource = "quillon.regsvr";
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT\\";
constexpr std::string_view kPrefix = "quillon.";
// The namespace of quillon's class identifiers.
constexpr unsigned char kNamespace[16] = {0x6f, 0x1c, 0x3a, 0x52, 0x8d, 0x0e, 0x4b, 0x7a,
                                          0x9c, 0x2f, 0x3e, 0x5d, 0x7a, 0x1b, 0x9c, 0x40};

[[noreturn]] void FileError(const std::string& file, const std::string& why) {
  Raise(kPathFileAccess, "Path/File access error: the registry file " + file + " " + why, kSource);
}

// An unreadable file raises, while `exists` tells the caller whether a file was read at all, so
// that Unregister can stop without writing one.
platform::reg::Hive Load(const std::string& file, bool& exists) {
  platform::files::ReadResult r = platform::files::Read(file);
  if (r.status == platform::files::ReadStatus::kUnreadable) FileError(file, "cannot be read");
  exists = r.status == platform::files::ReadStatus::kRead;
  platform::reg::Hive h = platform::reg::Hive::Parse(r.bytes);
  // Checked before the hive reaches a caller, so Save never replaces a file of some other format.
  if (!h.recognised())
    FileError(file,
              "is no registry export file (it does not start with \"Windows Registry Editor Version 5.00\" "
              "or \"REGEDIT4\"); it is left as it is");
  return h;
}

void Save(const std::string& file, const platform::reg::Hive& h) {
  std::error_code ec;
  const fs::path dir = fs::path(file).parent_path();
  // A bare file name has no parent directory to create. The error code is not examined here: if
  // the directory cannot be made, the Replace below fails and raises.
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (!platform::files::Replace(file, h.Serialise())) FileError(file, "cannot be written");
}

bool IsOwn(std::string_view name) {
  return name.size() > kPrefix.size() && text::IEquals(name.substr(0, kPrefix.size()), kPrefix);
}

// The quillon classes the hive holds: their names as written.
std::vector<std::string> RegisteredOwn(const platform::reg::Hive& h) {
  std::vector<std::string> out;
  for (const std::string& path : h.KeysUnder("HKEY_CLASSES_ROOT")) {
    // The length test comes first because substr throws when its start lies beyond the end of the
    // string.
    if (path.size() <= kRoot.size() || !text::IEquals(path.substr(0, kRoot.size()), kRoot)) continue;
    const std::string name = path.substr(kRoot.size());
    // A backslash in the rest means a deeper key, such as quillon.cccheck\CLSID; only the class
    // key itself counts.
    if (name.find('\\') != std::string::npos || !IsOwn(name)) continue;
    const auto clsid = h.GetString(path + "\\CLSID", "");
    // The prefix alone is not enough: the stored identifier must be the one computed from the
    // name, so another program's key that merely starts with quillon. is left alone.
    if (clsid && text::IEquals(*clsid, ClassId(name))) out.push_back(name);
  }
  return out;
}

std::optional<std::string> ServerOf(const platform::reg::Hive& h, std::string_view progId) {
  return h.GetString(std::string(kRoot) + "CLSID\\" + ClassId(progId) + "\\InprocServer32", "");
}

// Both trees must go together. RegisteredOwn starts from the name key, so a CLSID tree left behind
// would not be found again.
void Remove(platform::reg::Hive& h, std::string_view progId) {
  h.DeleteTree(std::string(kRoot) + std::string(progId));
  h.DeleteTree(std::string(kRoot) + "CLSID\\" + ClassId(progId));
}

}  // namespace

// Builds a name-based UUID: SHA-1 over the namespace and then the lower-cased name, cut to 16
// bytes, so spellings that differ in case share one identifier. Changing the namespace or this
// order would change the identifiers, and entries already written would no longer be recognised.
std::string ClassId(std::string_view progId) {
  const std::string name = text::LCase(progId);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, kNamespace, sizeof kNamespace) == 1 &&
                  EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  // Freed before the check below can raise; a null context is accepted.
  EVP_MD_CTX_free(ctx);
  if (!ok || len < 16) Raise(err::kOutOfMemory, kSource);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (int i = 0; i < 16; ++i) {
    // Gives the usual groups of 8-4-4-4-12 hex digits, two for each byte.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out + "}";
}

std::vector<std::string> OwnProgIds() {
  std::vector<std::string> out;
  for (const std::string& p : RegisteredProgIds())
    if (IsOwn(p)) out.push_back(p);
  return out;
}

void Register(const std::string& hive, const std::string& library, const std::vector<std::string>& progIds) {
  // Held until the function returns, so loading, changing and saving count as one step for others
  // taking this lock.
  auto lock = platform::files::WriteLock();
  bool exists = false;
  platform::reg::Hive h = Load(hive, exists);
  for (const std::string& old : RegisteredOwn(h)) {
    const bool listed =
        std::any_of(progIds.begin(), progIds.end(), [&](const std::string& p) { return text::IEquals(p, old); });
    // Drops a class this library no longer lists. One registered to another library, or with no
    // server entry, compares unequal and stays.
    if (!listed && ServerOf(h, old) == library) Remove(h, old);
  }
  for (const std::string& p : progIds) {
    const std::string clsid = ClassId(p);
    const std::string key = std::string(kRoot) + p;
    const std::string cls = std::string(kRoot) + "CLSID\\" + clsid;
    h.SetString(key, "", p);
    h.SetString(key + "\\CLSID", "", clsid);
    h.SetString(cls, "", p);
    h.SetString(cls + "\\InprocServer32", "", library);
    h.SetString(cls + "\\InprocServer32", "ThreadingModel", "Both");
    h.SetString(cls + "\\ProgID", "", p);
  }
  Save(hive, h);
}

size_t Unregister(const std::string& hive, const std::optional<std::string>& library) {
  auto lock = platform::files::WriteLock();
  bool exists = false;
  platform::reg::Hive h = Load(hive, exists);
  if (!exists) return 0;
  size_t removed = 0;
  for (const std::string& name : RegisteredOwn(h)) {
    // Without a library every quillon class found is removed. The path is compared as text, so it
    // must be spelled as it was registered.
    if (library && ServerOf(h, name) != *library) continue;
    Remove(h, name);
    ++removed;
  }
  if (removed) Save(hive, h);
  return removed;
}

std::string LoadedModuleFile() {
  const std::string module = settings::ModulePath();
  std::error_code ec;
  // Resolves symbolic links, so one library reached by different paths gives the same text; if
  // that fails, the unresolved path is returned.
  const fs::path real = fs::canonical(module, ec);
  return ec ? module : real.string();
}

}  // namespace quillon::registration
