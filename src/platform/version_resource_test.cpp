// Version resources: the block's layout, queries on it, and finding it in PE and ELF files.
#include "platform/version_resource.hpp"

#include <gtest/gtest.h>

#include <quillon/version.hpp>

#include "core/settings.hpp"
#include "testing/host_files.hpp"

namespace quillon::platform::version {
namespace {

// Assembles the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment matters. Nothing checks the range: `at + 1` must lie inside the span, which is why the
// tests assert a size before they read.
uint16_t At16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The high word is widened to uint32_t before the shift, since 0x8000 or more shifted as an int
// would reach the sign bit.
uint32_t At32(std::span<const uint8_t> b, size_t at) { return At16(b, at) | (uint32_t{At16(b, at + 2)} << 16); }

// The marker keeps a missing node apart from a string that is present but empty.
std::string Text(std::span<const uint8_t> block, std::string_view path) {
  auto v = QueryValue(block, path);
  return v ? Utf16Text(*v) : "<none>";
}

// The second value covers both long encodings: C3 A9 becomes the single unit 00E9, while F0 9F 98
// 80 (U+1F600) becomes the surrogate pair D83D DE00. Reading it back must join the pair again.
constexpr StringEntry kStrings[] = {{"FileVersion", "4.2.1 beta"}, {"ProductName", "Caf\xC3\xA9 \xF0\x9F\x98\x80"}};
// Fields holds only spans, so both arrays live at namespace scope and outlast kFields.
constexpr Translation kTranslations[] = {{0x0809, 0xFDE9}, {0x0409, 0x04B0}};
// The table key and the file type differ from the defaults in Fields, and the two versions differ
// from each other, so a builder that ignored or swapped a field would be noticed.
const Fields kFields{{4, 2, 1, 7}, {4, 2, 0, 0}, "0809FDE9", kStrings, kTranslations, 1};

TEST(VersionBlock, LayoutAsTheHostDefinesIt) {
  const std::vector<uint8_t> b = BuildVersionInfo(kFields);
  // 40 bytes up to the fixed information plus its 52 make 92; the unchecked reads below depend on
  // this.
  ASSERT_GE(b.size(), 92u);
  EXPECT_EQ(At16(b, 0), b.size()) << "wLength covers the whole block";
  EXPECT_EQ(At16(b, 2), 52) << "wValueLength is sizeof(VS_FIXEDFILEINFO)";
  EXPECT_EQ(At16(b, 4), 0);
  EXPECT_EQ(Utf16Text(std::span(b).subspan(6, 32)), "VS_VERSION_INFO");
  // 6 header bytes + 16 units of key = 38, padded to 40: the fixed information follows.
  EXPECT_EQ(At32(b, 40), kFixedSignature);
  // Major and minor share one dword, major in the upper half: 4 << 16 | 2.
  EXPECT_EQ(At32(b, 48), 0x00040002u) << "dwFileVersionMS";
  EXPECT_EQ(At32(b, 52), 0x00010007u) << "dwFileVersionLS";
  // Nine dwords precede the file type, so it sits at 40 + 36 = 76.
  EXPECT_EQ(At32(b, 76), 1u) << "dwFileType";
  auto fixed = QueryValue(b, "\\");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->size(), 52u);
  EXPECT_EQ(At32(*fixed, 0), kFixedSignature);
}

TEST(VersionBlock, QueriesFindStringsAndTranslations) {
  const std::vector<uint8_t> b = BuildVersionInfo(kFields);
  EXPECT_EQ(Text(b, "\\StringFileInfo\\0809FDE9\\FileVersion"), "4.2.1 beta");
  EXPECT_EQ(Text(b, "\\stringfileinfo\\0809fde9\\PRODUCTNAME"), "Caf\xC3\xA9 \xF0\x9F\x98\x80") << "keys ignore case";
  // This is the default table key, which kFields replaces; a query must not fall back to another
  // table.
  EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\FileVersion"), "<none>");
  EXPECT_EQ(Text(b, "\\StringFileInfo\\0809FDE9\\CompanyName"), "<none>");
  auto t = QueryValue(b, "\\VarFileInfo\\Translation");
  ASSERT_TRUE(t);
  // Two pairs of 4 bytes each, language before code page, so the second code page starts at byte
  // 6.
  ASSERT_EQ(t->size(), 8u);
  EXPECT_EQ(At16(*t, 0), 0x0809);
  EXPECT_EQ(At16(*t, 2), 0xFDE9);
  EXPECT_EQ(At16(*t, 6), 0x04B0);
}

TEST(VersionBlock, DamagedBlocksAnswerNothing) {
  const std::vector<uint8_t> good = BuildVersionInfo(kFields);
  const std::string path = "\\StringFileInfo\\0809FDE9\\FileVersion";
  // Every truncation: the outer wLength no longer fits, so nothing is found and nothing read
  // beyond the bytes given.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(QueryValue(std::span(good).first(n), path)) << "cut to " << n;
  // A child claiming more than its parent holds, and a key without its terminating zero.
  std::vector<uint8_t> b = good;
  // The fixed information ends at 40 + 52 = 92, already a multiple of four, so no padding comes
  // before the first child.
  const size_t sfi = 92;  // the StringFileInfo node
  // Confirms the offset before bytes are overwritten: 14 characters and the zero take 30 bytes
  // after the 6-byte header.
  ASSERT_EQ(Utf16Text(std::span(b).subspan(sfi + 6, 30)), "StringFileInfo");
  // Only the child's wLength becomes 0xFFFF; the root's length still fits the data, so the refusal
  // has to come from checking the child against its parent.
  b[sfi] = 0xFF;
  b[sfi + 1] = 0xFF;
  EXPECT_FALSE(QueryValue(b, path));
  // The wLength of 10 matches the array exactly, which leaves the missing zero unit as the only
  // defect.
  const uint8_t unterminated[] = {10, 0, 0, 0, 0, 0, 'A', 0, 'B', 0};
  EXPECT_FALSE(QueryValue(unterminated, "\\"));
  // A wLength of 4 cannot even hold the 6-byte node header.
  const uint8_t tooShort[] = {4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(QueryValue(tooShort, "\\"));
}

TEST(VersionFiles, PeFilesOfBothWidthsGiveTheirResource) {
  const std::vector<uint8_t> block = BuildVersionInfo(kFields);
  for (bool wide : {false, true})
    for (bool iconFirst : {false, true}) {
      const std::vector<uint8_t> pe = testing::PeImage(block, wide, iconFirst);
      auto found = FindBlock(MemorySource(pe));
      ASSERT_TRUE(found) << "wide " << wide << ", icon first " << iconFirst;
      EXPECT_EQ(*found, block);
    }
  // Truncated files: never a read outside the bytes (ASan), and nothing until the block is whole.
  const std::vector<uint8_t> pe = testing::PeImage(block);
  // The block follows three directory levels of 24 bytes (a 16-byte table and one 8-byte entry
  // each) and a 16-byte data entry: 0x400 + 88 = 1112 is its first byte.
  const size_t blockEnd = 0x400 + 16 + 8 + 24 + 24 + 16 + block.size();
  for (size_t n = 0; n < pe.size(); ++n) {
    auto found = FindBlock(MemorySource(std::span(pe).first(n)));
    // Bytes after the block may be cut off without harm, so the answer changes exactly at
    // blockEnd.
    EXPECT_EQ(found.has_value(), n >= blockEnd) << "cut to " << n;
  }
}

TEST(VersionFiles, FilesOnDisk) {
  testing::TempDir dir;
  const std::vector<uint8_t> block = BuildVersionInfo(kFields);
  const std::vector<uint8_t> pe = testing::PeImage(block);
  testing::WriteBytes(dir / "component.dll", std::string(pe.begin(), pe.end()));
  // The text starts with the two letters of a DOS header but is only 16 bytes long, too short for
  // the rest of one.
  testing::WriteBytes(dir / "plain.txt", "MZ is not enough");
  EXPECT_EQ(ReadFileBlock(dir / "component.dll"), block);
  EXPECT_FALSE(ReadFileBlock(dir / "plain.txt"));
  EXPECT_FALSE(ReadFileBlock(dir / "missing.dll"));
  EXPECT_FALSE(ReadFileBlock(dir.path())) << "a directory";
  // This program links the library's layers, so its ELF file carries the library's block.
  auto own = ReadFileBlock(settings::ModulePath());
  ASSERT_TRUE(own);
  // The form with four iterators also compares the lengths, so a block that is merely a prefix of
  // the other fails.
  EXPECT_TRUE(std::equal(own->begin(), own->end(), OwnBlock().begin(), OwnBlock().end()));
}

TEST(VersionFiles, OwnBlockHoldsThePackageVersion) {
  const std::span<const uint8_t> own = OwnBlock();
  EXPECT_EQ(Text(own, "\\StringFileInfo\\040904B0\\FileVersion"), QUILLON_VERSION_STRING);
  EXPECT_EQ(Text(own, "\\StringFileInfo\\040904B0\\ProductVersion"), QUILLON_VERSION_STRING);
  // The literals are joined by the compiler, which requires the macro to expand to a string
  // literal.
  EXPECT_EQ(Text(own, "\\StringFileInfo\\040904B0\\OriginalFilename"), "libquillon.so." QUILLON_VERSION_STRING);
  auto fixed = QueryValue(own, "\\");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(At32(*fixed, 8), (uint32_t{QUILLON_VERSION_MAJOR} << 16) | QUILLON_VERSION_MINOR);
  // The lower half is the build number, expected to be zero.
  EXPECT_EQ(At32(*fixed, 12), uint32_t{QUILLON_VERSION_PATCH} << 16);
}

}  // namespace
}  // namespace quillon::platform::version
