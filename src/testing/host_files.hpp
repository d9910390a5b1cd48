// Test helper: scratch directories, files and settings for the host stand-ins, and a small PE
// file carrying a version resource (header only, so the fuzzers can use it too).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.hpp"

namespace quillon::testing {

// A directory of its own under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-host-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A setting overridden while the object lives.
class ScopedSetting {
 public:
  ScopedSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    settings::Override(name_, value);
  }
  ~ScopedSetting() { settings::Override(name_, std::nullopt); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PE image (PE32, or PE32+ when `wide`) with one section .rsrc whose resource tree holds a
// single RT_VERSION resource (name 1, language 0x0409) with the bytes of `block`. With
// `iconFirst`, an RT_ICON entry comes before it in the type directory.
inline std::vector<uint8_t> PeImage(std::span<const uint8_t> block, bool wide = false, bool iconFirst = false) {
  constexpr uint32_t kRawOffset = 0x400, kVa = 0x1000;
  const uint32_t optionalSize = wide ? 240 : 224;
  // Little-endian stores into a buffer that grows as needed.
  const auto store16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto store32 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    store16(b, at, v & 0xFFFF);
    store16(b, at + 2, v >> 16);
  };
  std::vector<uint8_t> f(kRawOffset, 0);
  auto put16 = [&](size_t at, uint32_t v) { store16(f, at, v); };
  auto put32 = [&](size_t at, uint32_t v) { store32(f, at, v); };
  f[0] = 'M';
  f[1] = 'Z';
  put32(0x3C, 0x40);
  f[0x40] = 'P';
  f[0x41] = 'E';
  const size_t coff = 0x44;
  put16(coff, wide ? 0x8664 : 0x14C);
  put16(coff + 2, 1);  // one section
  put16(coff + 16, optionalSize);
  put16(coff + 18, 0x2102);  // a DLL
  const size_t opt = coff + 20;
  put16(opt, wide ? 0x20B : 0x10B);
  const size_t dirs = opt + (wide ? 112 : 96);
  put32(dirs - 4, 16);  // NumberOfRvaAndSizes
  // The resource tree: type directory, name directory, language directory, data entry, data.
  std::vector<uint8_t> r;
  auto r16 = [&](size_t at, uint32_t v) { store16(r, at, v); };
  auto r32 = [&](size_t at, uint32_t v) { store32(r, at, v); };
  const uint32_t types = iconFirst ? 2 : 1;
  const uint32_t names = 16 + 8 * types, langs = names + 24, entry = langs + 24, data = entry + 16;
  r16(14, types);
  if (iconFirst) {
    r32(16, 3);  // RT_ICON, a data entry where RT_VERSION has a directory: taking it finds nothing
    r32(20, entry);
  }
  r32(16 + 8 * (types - 1), 16);  // RT_VERSION
  r32(20 + 8 * (types - 1), 0x80000000u | names);
  r16(names + 14, 1);
  r32(names + 16, 1);
  r32(names + 20, 0x80000000u | langs);
  r16(langs + 14, 1);
  r32(langs + 16, 0x0409);
  r32(langs + 20, entry);
  r32(entry, kVa + data);
  r32(entry + 4, static_cast<uint32_t>(block.size()));
  r.resize(data);
  r.insert(r.end(), block.begin(), block.end());
  const uint32_t rawSize = static_cast<uint32_t>((r.size() + 0x1FF) & ~size_t{0x1FF});
  put32(dirs + 16, kVa);
  put32(dirs + 20, static_cast<uint32_t>(r.size()));
  const size_t sec = opt + optionalSize;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) f[sec + i] = static_cast<uint8_t>(name[i]);
  put32(sec + 8, static_cast<uint32_t>(r.size()));
  put32(sec + 12, kVa);
  put32(sec + 16, rawSize);
  put32(sec + 20, kRawOffset);
  put32(sec + 36, 0x40000040u);  // initialised data, readable
  f.resize(kRawOffset);
  f.insert(f.end(), r.begin(), r.end());
  f.resize(kRawOffset + rawSize, 0);
  return f;
}

}  // namespace quillon::testing
