// Private header: file version resources, read from the file itself.
//
// A version resource is the VS_VERSIONINFO block: nodes of wLength, wValueLength, wType, a
// UTF-16 key ending in a zero unit, padding to 32 bits, the value, padding, and the child
// nodes, all little-endian. The root holds the VS_FIXEDFILEINFO (signature 0xFEEF04BD); its
// children are StringFileInfo (string tables keyed by language and code page, "040904B0")
// and VarFileInfo (the Translation list of language and code-page pairs).
//
// Where the block is found: in a PE file, the first RT_VERSION resource of its .rsrc tree;
// in an ELF file (quillon's own library), the section kElfSection, which BuildVersionInfo's
// output is placed in at build time (version_resource.cpp).
//
// Contract: every function is pure or reads only the file it is given; any thread may call
// them. Nothing throws for bad data: a truncated, oversized or hostile block or file gives
// the empty answer (std::nullopt or an empty text), never a read outside the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform::version {

inline constexpr std::string_view kElfSection = ".quillon.version";
inline constexpr uint32_t kFixedSignature = 0xFEEF04BD;

// ---- Building a block (constexpr, so that the library's own block is made at compile time) --

struct StringEntry {
  std::string_view key, value;  // UTF-8
};
struct Translation {
  uint16_t language, codePage;
};
struct Fields {
  std::array<uint16_t, 4> fileVersion{}, productVersion{};  // major, minor, patch, build
  std::string_view table = "040904B0";                      // the string table's key
  std::span<const StringEntry> strings;
  std::span<const Translation> translations;
  uint32_t fileType = 2;  // VFT_DLL
};

// Appends bytes to a fixed buffer; `size` counts what was written, `overflow` any excess.
template <size_t N>
struct FixedBytes {
  std::array<uint8_t, N> data{};
  size_t size = 0;
  bool overflow = false;
  constexpr void push_back(uint8_t b) {
    if (size < N)
      data[size++] = b;
    else
      overflow = true;
  }
  constexpr void set(size_t at, uint8_t b) {
    if (at < size) data[at] = b;
  }
};

namespace detail {

template <class Out>
constexpr void Word(Out& out, uint16_t w) {
  out.push_back(static_cast<uint8_t>(w & 0xFF));
  out.push_back(static_cast<uint8_t>(w >> 8));
}
template <class Out>
constexpr void Dword(Out& out, uint32_t d) {
  Word(out, static_cast<uint16_t>(d & 0xFFFF));
  Word(out, static_cast<uint16_t>(d >> 16));
}
template <class Out>
constexpr void Align(Out& out, size_t start) {
  while ((out.size - start) % 4) out.push_back(0);
}
// UTF-8 to UTF-16 units with a terminating zero; returns the units written. An invalid byte
// is written as U+FFFD.
template <class Out>
constexpr size_t Utf16z(Out& out, std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0xFFFD;
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      n = 1;
    } else {
      c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n;
    if (c >= 0x10000) {
      Word(out, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      Word(out, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      units += 2;
    } else {
      Word(out, static_cast<uint16_t>(c));
      ++units;
    }
  }
  Word(out, 0);
  return units + 1;
}
// Starts a node at out.size: header with wLength to be patched, key, padding. Returns where
// the node starts.
template <class Out>
constexpr size_t Open(Out& out, std::string_view key, uint16_t valueLength, uint16_t type, size_t blockStart) {
  size_t at = out.size;
  Word(out, 0);
  Word(out, valueLength);
  Word(out, type);
  Utf16z(out, key);
  Align(out, blockStart);
  return at;
}
template <class Out>
constexpr void Close(Out& out, size_t at) {
  size_t length = out.size - at;
  out.set(at, static_cast<uint8_t>(length & 0xFF));
  out.set(at + 1, static_cast<uint8_t>((length >> 8) & 0xFF));
}
}  // namespace detail

// Writes the VS_VERSIONINFO block of `f` to `out` (FixedBytes or VectorBytes). The block
// starts on a 32-bit boundary of `out`.
template <class Out>
constexpr void BuildVersionInfo(Out& out, const Fields& f) {
  using namespace detail;
  const size_t start = out.size;
  const size_t root = Open(out, "VS_VERSION_INFO", 52, 0, start);
  Dword(out, kFixedSignature);
  Dword(out, 0x00010000);  // structure version 1.0
  Dword(out, (uint32_t{f.fileVersion[0]} << 16) | f.fileVersion[1]);
  Dword(out, (uint32_t{f.fileVersion[2]} << 16) | f.fileVersion[3]);
  Dword(out, (uint32_t{f.productVersion[0]} << 16) | f.productVersion[1]);
  Dword(out, (uint32_t{f.productVersion[2]} << 16) | f.productVersion[3]);
  Dword(out, 0x3F);        // file flags mask
  Dword(out, 0);           // file flags
  Dword(out, 0x00040004);  // VOS_NT_WINDOWS32
  Dword(out, f.fileType);
  Dword(out, 0);  // subtype
  Dword(out, 0);  // date, high
  Dword(out, 0);  // date, low
  Align(out, start);
  if (!f.strings.empty()) {
    const size_t sfi = Open(out, "StringFileInfo", 0, 1, start);
    const size_t table = Open(out, f.table, 0, 1, start);
    for (const StringEntry& e : f.strings) {
      // wValueLength counts the value's UTF-16 units with the terminating zero.
      FixedBytes<0> none;
      const size_t units = Utf16z(none, e.value);
      const size_t at = Open(out, e.key, static_cast<uint16_t>(units), 1, start);
      Utf16z(out, e.value);
      Close(out, at);
      Align(out, start);
    }
    Close(out, table);
    Close(out, sfi);
  }
  const size_t vfi = Open(out, "VarFileInfo", 0, 1, start);
  const size_t var = Open(out, "Translation", static_cast<uint16_t>(4 * f.translations.size()), 0, start);
  for (const Translation& t : f.translations) {
    Word(out, t.language);
    Word(out, t.codePage);
  }
  Close(out, var);
  Close(out, vfi);
  Close(out, root);
}

// A growing byte buffer for BuildVersionInfo at run time.
struct VectorBytes {
  std::vector<uint8_t> data;
  size_t size = 0;
  void push_back(uint8_t b) {
    data.push_back(b);
    size = data.size();
  }
  void set(size_t at, uint8_t b) {
    if (at < data.size()) data[at] = b;
  }
};
std::vector<uint8_t> BuildVersionInfo(const Fields& f);

// ---- Reading a block ----

// The value of `path` in the block, as the host's VerQueryValue finds it: "\" for the fixed
// file information, "\VarFileInfo\Translation", "\StringFileInfo\040904B0\FileVersion".
// Keys are compared without regard to letter case. The bytes are those of the value, cut at
// the node's end; std::nullopt when a node on the path is missing or malformed.
std::optional<std::span<const uint8_t>> QueryValue(std::span<const uint8_t> block, std::string_view path);
// A string value (UTF-16) up to its first zero unit, as UTF-8; an unpaired surrogate reads
// as U+FFFD.
std::string Utf16Text(std::span<const uint8_t> value);

// ---- Finding a block in a file ----

// Reads up to `n` bytes at `offset` into `out`; false when the range is not wholly there.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(uint64_t offset, size_t n, uint8_t* out) const = 0;
  virtual uint64_t Size() const = 0;
};

// Over bytes in memory (tests, fuzzers).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Read(uint64_t offset, size_t n, uint8_t* out) const override;
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

// The version block of a PE file (first RT_VERSION resource) or of an ELF file (section
// kElfSection); std::nullopt when the file has none or is neither. At most 64 KiB are read
// (a node's wLength is 16-bit).
std::optional<std::vector<uint8_t>> FindBlock(const ByteSource& file);
// The same for a file on disk; std::nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadFileBlock(const std::string& path);

// The block built into this module (quillon's library or a program linking its layers).
std::span<const uint8_t> OwnBlock();

}  // namespace quillon::platform::version
