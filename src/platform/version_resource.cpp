/*
 * Finds the version block inside a PE or ELF file, looks up values in such a block by path, and
 * holds the library's own block, built at compile time. ReadFileBlock opens a file as a
 * ByteSource, and FindBlock picks the PE or ELF walk from its first bytes. Both walks read through
 * a Reader, whose failed reads end in nullopt or a skipped section. The block is a tree of nested
 * nodes, which QueryValue descends with ParseNode and Child.
 */
#include "platform/version_resource.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quillon/version.hpp>

#include <algorithm>

#include "core/text.hpp"
#include "platform/host_text.hpp"

namespace quillon::platform::version {
namespace {

// ---- The library's own block, made at compile time and kept in its own ELF section ----

constexpr StringEntry kOwnStrings[] = {
    {"CompanyName", "quillon project"},
    {"FileDescription", "quillon component library"},
    {"FileVersion", QUILLON_VERSION_STRING},
    {"InternalName", "libquillon"},
    {"LegalCopyright", "quillon project"},
    {"OriginalFilename", "libquillon.so." QUILLON_VERSION_STRING},
    {"ProductName", "quillon"},
    {"ProductVersion", QUILLON_VERSION_STRING},
};
// The key "040904B0" in kOwnFields is this pair written as eight hex digits, so the two must
// change together.
constexpr Translation kOwnTranslations[] = {{0x0409, 0x04B0}};  // U.S. English, UTF-16
constexpr Fields kOwnFields{{QUILLON_VERSION_MAJOR, QUILLON_VERSION_MINOR, QUILLON_VERSION_PATCH, 0},
                            {QUILLON_VERSION_MAJOR, QUILLON_VERSION_MINOR, QUILLON_VERSION_PATCH, 0},
                            "040904B0",
                            kOwnStrings,
                            kOwnTranslations,
                            2};

// Built first into an oversized buffer, because kOwnBlock needs the finished length as its array
// size.
constexpr auto kBuilt = [] {
  FixedBytes<2048> b;
  BuildVersionInfo(b, kOwnFields);
  return b;
}();
static_assert(!kBuilt.overflow, "the library's version block outgrew its buffer");

// Copies just the bytes in use, so the buffer's spare tail stays out of the section. `used` keeps
// the compiler from dropping the array. ElfBlock can find the block only if this section name
// equals kElfSection.
__attribute__((section(".quillon.version"), used, aligned(4))) constexpr std::array<uint8_t, kBuilt.size> kOwnBlock =
    [] {
      std::array<uint8_t, kBuilt.size> a{};
      std::copy_n(kBuilt.data.begin(), kBuilt.size, a.begin());
      return a;
    }();

// ---- Block nodes ----

uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Rounds up to a multiple of four: 10 gives 12, and 12 stays 12. Offsets count from the start of
// the block, not of the node.
size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// All positions are offsets into the whole block, and ParseNode keeps valueStart <= valueEnd <=
// children <= end.
struct Node {
  size_t end = 0;
  size_t valueStart = 0, valueEnd = 0;
  size_t children = 0;
  std::u16string key;
};

// The node at `at`, which must lie wholly before `limit`.
std::optional<Node> ParseNode(std::span<const uint8_t> b, size_t at, size_t limit) {
  // A node opens with three 16-bit words: length, value length and type. Testing at > limit first
  // keeps the subtraction from wrapping.
  if (at > limit || limit - at < 6) return std::nullopt;
  const size_t length = U16(b, at);
  // The minimum of six also guarantees that Child moves forward with every node it steps over.
  if (length < 6 || length > limit - at) return std::nullopt;
  Node n;
  n.end = at + length;
  const uint16_t valueLength = U16(b, at + 2);
  const uint16_t type = U16(b, at + 4);
  size_t p = at + 6;
  for (;;) {
    if (p + 2 > n.end) return std::nullopt;  // the key has no terminating zero
    const uint16_t u = U16(b, p);
    p += 2;
    if (u == 0) break;
    n.key.push_back(static_cast<char16_t>(u));
  }
  // Example: a node at 0 with the key "a" ends its key at 6 + 4 = 10, so its value starts at 12. A
  // text value of 3 units runs to 18, and children start at 20. Each position is capped at the
  // node's end, so an overstated value length shortens the value instead of failing.
  n.valueStart = std::min(Align4(p), n.end);
  const size_t bytes = type == 1 ? size_t{valueLength} * 2 : valueLength;  // text values count units
  n.valueEnd = std::min(n.valueStart + bytes, n.end);
  n.children = std::min(Align4(n.valueEnd), n.end);
  return n;
}

// Folds only A to Z and compares one UTF-16 unit with one byte. A key with non-ASCII characters
// does not match its UTF-8 spelling, which has more bytes than the key has units.
bool KeyEquals(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    auto c = static_cast<unsigned char>(name[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (a != c) return false;
  }
  return true;
}

// Returns the first match among the direct children. A malformed child ends the search, since the
// next one's position is known only from its length.
std::optional<Node> Child(std::span<const uint8_t> b, const Node& parent, std::string_view name) {
  for (size_t at = parent.children; at + 6 <= parent.end;) {
    std::optional<Node> c = ParseNode(b, at, parent.end);
    if (!c) return std::nullopt;
    if (KeyEquals(c->key, name)) return c;
    at = Align4(c->end);
  }
  return std::nullopt;
}

// ---- Files ----

class Reader {
 public:
  // Keeps a reference, so the source must outlive the Reader.
  explicit Reader(const ByteSource& s) : s_(s) {}
  bool U8s(uint64_t off, size_t n, uint8_t* out) const { return s_.Read(off, n, out); }
  // Puts the value together byte by byte, so the result does not depend on the machine's byte
  // order; v is left unchanged on failure.
  bool U16(uint64_t off, uint16_t& v) const {
    uint8_t b[2];
    if (!s_.Read(off, 2, b)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint64_t off, uint32_t& v) const {
    uint8_t b[4];
    if (!s_.Read(off, 4, b)) return false;
    v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
  }
  bool U64(uint64_t off, uint64_t& v) const {
    uint32_t lo, hi;
    if (!U32(off, lo) || !U32(off + 4, hi)) return false;
    v = (uint64_t{hi} << 32) | lo;
    return true;
  }
  std::optional<std::vector<uint8_t>> Bytes(uint64_t off, uint64_t n) const {
    // Caps the size a file declares before memory is allocated for it; a larger block comes back
    // cut to its first 65536 bytes.
    n = std::min<uint64_t>(n, kMaxBlock);
    std::vector<uint8_t> out(n);
    if (!s_.Read(off, n, out.data())) return std::nullopt;
    return out;
  }
  static constexpr uint64_t kMaxBlock = 65536;

 private:
  const ByteSource& s_;
};

struct PeSection {
  uint32_t va, virtualSize, rawSize, rawOffset;
};

// Turns an address in the loaded image into a file offset. With va 0x1000 and rawOffset 0x400, rva
// 0x1010 gives 0x410.
std::optional<uint64_t> RvaToOffset(const std::vector<PeSection>& sections, uint32_t rva) {
  for (const PeSection& s : sections) {
    const uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.va && rva - s.va < span) {
      const uint64_t delta = rva - s.va;
      if (delta >= s.rawSize) return std::nullopt;  // in memory only
      return uint64_t{s.rawOffset} + delta;
    }
  }
  return std::nullopt;
}

// The first entry of a resource directory at `dir` (relative to `base`), or the entry with
// id `id` when one is asked for: its OffsetToData.
std::optional<uint32_t> DirectoryEntry(const Reader& r, uint64_t base, uint32_t dir, std::optional<uint16_t> id) {
  // The two counts end a 16-byte header, and 8-byte entries follow it.
  uint16_t named, ids;
  if (!r.U16(base + dir + 12, named) || !r.U16(base + dir + 14, ids)) return std::nullopt;
  const uint32_t count = uint32_t{named} + ids;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = base + dir + 16 + uint64_t{i} * 8;
    uint32_t name, data;
    if (!r.U32(e, name) || !r.U32(e + 4, data)) return std::nullopt;
    if (!id || (!(name & 0x80000000u) && name == *id)) return data;
  }
  return std::nullopt;
}

// Goes from the PE signature through the headers to the resource directory, then down three
// directory levels to the data. Offsets inside the resource tree count from its base, while the
// data itself is given by an image address.
std::optional<std::vector<uint8_t>> PeBlock(const Reader& r) {
  uint32_t peAt;
  uint8_t sig[4];
  if (!r.U32(0x3C, peAt) || !r.U8s(peAt, 4, sig) || sig[0] != 'P' || sig[1] != 'E' || sig[2] || sig[3])
    return std::nullopt;
  const uint64_t coff = uint64_t{peAt} + 4;
  uint16_t sectionCount, optionalSize, magic;
  if (!r.U16(coff + 2, sectionCount) || !r.U16(coff + 16, optionalSize) || !r.U16(coff + 20, magic))
    return std::nullopt;
  const uint64_t optional = coff + 20;
  // The data directories start 112 bytes into a PE32+ optional header and 96 into a PE32 one; any
  // other magic adds 0 and is rejected next.
  const uint64_t dirs = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
  if (dirs == optional) return std::nullopt;
  uint32_t dirCount, rsrcRva, rsrcSize;
  // The directory count is the word just before the table. Entries take 8 bytes, so the resource
  // entry, index 2, is at 16 and exists only if the count is at least 3.
  if (!r.U32(dirs - 4, dirCount) || dirCount < 3 || !r.U32(dirs + 16, rsrcRva) || !r.U32(dirs + 20, rsrcSize) ||
      rsrcRva == 0)
    return std::nullopt;
  std::vector<PeSection> sections;
  // Uses the declared size of the optional header, since its number of directories can vary.
  const uint64_t table = optional + optionalSize;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint64_t s = table + uint64_t{i} * 40;
    PeSection sec{};
    if (!r.U32(s + 8, sec.virtualSize) || !r.U32(s + 12, sec.va) || !r.U32(s + 16, sec.rawSize) ||
        !r.U32(s + 20, sec.rawOffset))
      return std::nullopt;
    sections.push_back(sec);
  }
  const std::optional<uint64_t> base = RvaToOffset(sections, rsrcRva);
  if (!base) return std::nullopt;
  // Type RT_VERSION (16), then its first name and its first language; each must be a directory
  // but the last, which is the data entry.
  std::optional<uint32_t> e = DirectoryEntry(r, *base, 0, uint16_t{16});
  // The high bit marks a subdirectory, and the low 31 bits are its offset from base.
  if (!e || !(*e & 0x80000000u)) return std::nullopt;
  e = DirectoryEntry(r, *base, *e & 0x7FFFFFFFu, std::nullopt);
  if (!e || !(*e & 0x80000000u)) return std::nullopt;
  e = DirectoryEntry(r, *base, *e & 0x7FFFFFFFu, std::nullopt);
  if (!e || (*e & 0x80000000u)) return std::nullopt;
  uint32_t dataRva, dataSize;
  if (!r.U32(*base + *e, dataRva) || !r.U32(*base + *e + 4, dataSize)) return std::nullopt;
  // dataRva is an image address, so it goes through the section table again instead of being added
  // to base.
  const std::optional<uint64_t> at = RvaToOffset(sections, dataRva);
  if (!at) return std::nullopt;
  return r.Bytes(*at, dataSize);
}

// Searches the section header table for the section named kElfSection and returns its bytes. The
// 32-bit and 64-bit layouts differ in offsets and field widths, which the lambda below evens out.
std::optional<std::vector<uint8_t>> ElfBlock(const Reader& r) {
  uint8_t ident[6];
  if (!r.U8s(0, 6, ident) || ident[5] != 1) return std::nullopt;  // little-endian only
  const bool wide = ident[4] == 2;
  if (!wide && ident[4] != 1) return std::nullopt;
  uint64_t shoff = 0;
  uint16_t entSize, count16, strIndex16;
  if (wide) {
    if (!r.U64(0x28, shoff) || !r.U16(0x3A, entSize) || !r.U16(0x3C, count16) || !r.U16(0x3E, strIndex16))
      return std::nullopt;
  } else {
    uint32_t off32;
    if (!r.U32(0x20, off32) || !r.U16(0x2E, entSize) || !r.U16(0x30, count16) || !r.U16(0x32, strIndex16))
      return std::nullopt;
    shoff = off32;
  }
  if (shoff == 0 || entSize < (wide ? 64 : 40)) return std::nullopt;
  // Offset and size of section i.
  auto section = [&](uint64_t i, uint32_t& type, uint64_t& offset, uint64_t& size, uint32_t& link, uint32_t& name) {
    // Steps by the entry size the file declares, which may exceed the 40 or 64 bytes required
    // above.
    const uint64_t h = shoff + i * entSize;
    if (!r.U32(h, name) || !r.U32(h + 4, type)) return false;
    if (wide) return r.U64(h + 0x18, offset) && r.U64(h + 0x20, size) && r.U32(h + 0x28, link);
    uint32_t o, s;
    if (!r.U32(h + 0x10, o) || !r.U32(h + 0x14, s) || !r.U32(h + 0x18, link)) return false;
    offset = o;
    size = s;
    return true;
  };
  uint32_t type, link, name;
  uint64_t offset, size;
  if (!section(0, type, offset, size, link, name)) return std::nullopt;
  // Extended numbering: more sections than 16 bits hold keep their count and the index of
  // the name table in section 0.
  const uint64_t count = count16 ? count16 : size;
  const uint64_t strIndex = strIndex16 == 0xFFFF ? link : strIndex16;
  if (strIndex >= count) return std::nullopt;
  uint64_t strOffset, strSize;
  if (!section(strIndex, type, strOffset, strSize, link, name)) return std::nullopt;
  // The extra byte takes in the terminating zero, so a longer name that merely starts with
  // kElfSection does not match.
  const size_t want = kElfSection.size() + 1;
  // Section 0 is reserved and describes no real section.
  for (uint64_t i = 1; i < count; ++i) {
    if (!section(i, type, offset, size, link, name)) return std::nullopt;
    // The name must fit in the name table with its zero; testing name >= strSize first keeps the
    // subtraction from wrapping.
    if (type == 8 || name >= strSize || strSize - name < want) continue;  // SHT_NOBITS holds no bytes
    uint8_t n[32];
    if (!r.U8s(strOffset + name, want, n)) continue;
    if (std::string_view(reinterpret_cast<const char*>(n), want) == std::string(kElfSection) + '\0')
      return r.Bytes(offset, size);
  }
  return std::nullopt;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Only regular files are accepted, because st_size serves as the bound for every Read.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool Ok() const { return fd_ >= 0; }
  bool Read(uint64_t offset, size_t n, uint8_t* out) const override {
    // Comparing n with what is left avoids overflow in offset + n. With size 12 and offset 10, n =
    // 2 passes and n = 3 fails.
    if (offset > size_ || n > size_ - offset) return false;
    size_t done = 0;
    // pread may deliver less than asked, so the loop continues until n bytes are in; 0 means the
    // file became shorter after it was opened.
    while (done < n) {
      ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  uint64_t Size() const override { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace

std::vector<uint8_t> BuildVersionInfo(const Fields& f) {
  VectorBytes out;
  BuildVersionInfo(out, f);
  // out.data is a member, so a plain return would copy it.
  return std::move(out.data);
}

// An empty path or just "\" gives the root's value, and "\StringFileInfo\040904B0\FileVersion"
// descends three levels. Repeated backslashes count as one. A node without a value gives an empty
// span, a missing one nullopt. The span points into block, which must outlive it.
std::optional<std::span<const uint8_t>> QueryValue(std::span<const uint8_t> block, std::string_view path) {
  std::optional<Node> node = ParseNode(block, 0, block.size());
  while (node && !path.empty()) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (path.empty()) break;
    // For the last part find returns npos, which min turns into the rest of the path.
    const size_t cut = std::min(path.find('\\'), path.size());
    node = Child(block, *node, path.substr(0, cut));
    path.remove_prefix(cut);
  }
  if (!node) return std::nullopt;
  return block.subspan(node->valueStart, node->valueEnd - node->valueStart);
}

std::string Utf16Text(std::span<const uint8_t> value) {
  return FromUtf16Le(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()), true);
}

bool MemorySource::Read(uint64_t offset, size_t n, uint8_t* out) const {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), n, out);
  return true;
}

// A source shorter than four bytes or with neither signature gives nullopt, just as a file without
// a version block does.
std::optional<std::vector<uint8_t>> FindBlock(const ByteSource& file) {
  const Reader r(file);
  uint8_t magic[4];
  if (!r.U8s(0, 4, magic)) return std::nullopt;
  if (magic[0] == 'M' && magic[1] == 'Z') return PeBlock(r);
  if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return ElfBlock(r);
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadFileBlock(const std::string& path) {
  FileSource f(path);
  if (!f.Ok()) return std::nullopt;
  return FindBlock(f);
}

std::span<const uint8_t> OwnBlock() { return kOwnBlock; }

}  // namespace quillon::platform::version
