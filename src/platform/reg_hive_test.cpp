// The registry export file: reading both formats, and writing it back without losing what it
// held.
#include "platform/reg_hive.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace quillon::platform::reg {
namespace {

std::string Utf16File(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t u : text::ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// An export as the registry editor writes it, with what it contains besides plain strings.
const std::string kExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_CLASSES_ROOT\\Site.Thing]\r\n"
    "@=\"Site thing\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\Site.Thing\\CLSID]\r\n"
    "@=\"{0A1B}\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B}\\InprocServer32]\r\n"
    "@=\"C:\\\\Program Files\\\\Site\\\\thing.dll\"\r\n"
    "\"ThreadingModel\"=\"Apartment\"\r\n"
    "\"Quote \\\"q\\\"\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:00000010\r\n"
    "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
    "  00,25,00,00,00\r\n"
    "\"Gone\"=\"soon\"\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\Removed]\r\n"
    "@=\"x\"\r\n"
    "[HKEY_CLASSES_ROOT\\Removed\\Sub]\r\n"
    "@=\"y\"\r\n"
    "[-HKEY_CLASSES_ROOT\\Removed]\r\n"
    "[HKEY_CLASSES_ROOT\\Caf\xC3\xA9]\r\n"
    "@=\"\xE2\x82\xAC\"\r\n";

void ExpectExportRead(const Hive& h) {
  ASSERT_TRUE(h.recognised());
  const std::string inproc = "HKEY_CLASSES_ROOT\\CLSID\\{0A1B}\\InprocServer32";
  EXPECT_EQ(h.GetString("hkey_classes_root\\site.thing\\clsid", ""), "{0A1B}") << "paths ignore case";
  EXPECT_EQ(h.GetString(inproc, ""), "C:\\Program Files\\Site\\thing.dll");
  EXPECT_EQ(h.GetString(inproc, "threadingmodel"), "Apartment");
  EXPECT_EQ(h.GetString(inproc, "Quote \"q\""), "say \"hi\"");
  EXPECT_EQ(h.GetString(inproc, "Path"), "%SystemRoot%") << "hex(2) over two lines";
  EXPECT_EQ(h.GetString(inproc, "Count"), std::nullopt) << "not a string";
  EXPECT_EQ(h.GetString(inproc, "Gone"), std::nullopt);
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\Removed", ""), std::nullopt);
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\Removed\\Sub", ""), std::nullopt);
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\CAF\xC3\x89", ""), "\xE2\x82\xAC");
}

TEST(RegHive, ReadsExportsInEveryEncoding) {
  ExpectExportRead(Hive::Parse(Utf16File(kExport)));
  ExpectExportRead(Hive::Parse(kExport));
  ExpectExportRead(Hive::Parse("\xEF\xBB\xBF" + kExport));
  // REGEDIT4: single-byte text, and hex(2) strings of single bytes.
  const std::string v4 = "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"Caf\xE9\"\r\n\"P\"=hex(2):25,41,25,00\r\n";
  const Hive h = Hive::Parse(v4);
  ASSERT_TRUE(h.recognised());
  EXPECT_FALSE(h.version5());
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\A", ""), "Caf\xC3\xA9");
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\A", "P"), "%A%");
}

TEST(RegHive, UnknownFilesAreEmptyAndUnrecognised) {
  for (std::string bytes : {std::string("[HKEY_CLASSES_ROOT\\A]\r\n@=\"x\"\r\n"), std::string("REGEDIT5\r\n"),
                            Utf16File("REGEDIT"), std::string("\xFE\xFFxx")}) {
    const Hive h = Hive::Parse(bytes);
    EXPECT_FALSE(h.recognised()) << bytes;
    EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\A", ""), std::nullopt);
  }
  EXPECT_TRUE(Hive::Parse("").recognised()) << "an empty file is a new hive";
  EXPECT_TRUE(Hive::Parse(" \r\n\r\n").recognised());
}

TEST(RegHive, WritingBackKeepsContentHeaderAndEncoding) {
  for (const std::string& file : {Utf16File(kExport), kExport, "\xEF\xBB\xBF" + kExport}) {
    Hive h = Hive::Parse(file);
    h.SetString("HKEY_CLASSES_ROOT\\New\\Key", "", "C:\\dir\\\"quoted\".dll");
    h.SetString("HKEY_CLASSES_ROOT\\New\\Key", "Lines", "one\r\ntwo");
    const std::string out = h.Serialise();
    EXPECT_EQ(out.substr(0, 3), file.substr(0, 3)) << "the encoding stays";
    const Hive back = Hive::Parse(out);
    ExpectExportRead(back);
    EXPECT_EQ(back.GetString("HKEY_CLASSES_ROOT\\New\\Key", ""), "C:\\dir\\\"quoted\".dll");
    EXPECT_EQ(back.GetString("HKEY_CLASSES_ROOT\\New\\Key", "Lines"), "one\r\ntwo") << "written as hex(1)";
    EXPECT_EQ(Hive::Parse(out).Serialise(), out) << "a second round changes nothing";
  }
  Hive v4 = Hive::Parse("REGEDIT4\r\n");
  v4.SetString("HKEY_CLASSES_ROOT\\A", "", "\xC3\xA9 \xCE\xA9");
  EXPECT_EQ(v4.Serialise(), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"\xE9 ?\"\r\n\r\n");
  // Single-byte text that would read back as UTF-8 once its comment is gone ("Ã©" is the
  // UTF-8 form of "é") is written so that it reads back as it was read.
  for (const char* header : {"REGEDIT4", "Windows Registry Editor Version 5.00"}) {
    const Hive ambiguous =
        Hive::Parse(std::string(header) + "\r\n; \xFF\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"\xC3\xA9\"\r\n");
    ASSERT_EQ(ambiguous.GetString("HKEY_CLASSES_ROOT\\A", ""), "\xC3\x83\xC2\xA9") << header;
    EXPECT_EQ(Hive::Parse(ambiguous.Serialise()).GetString("HKEY_CLASSES_ROOT\\A", ""), "\xC3\x83\xC2\xA9") << header;
  }
  // A new file is a version 5 export in UTF-16LE with a byte-order mark.
  Hive fresh = Hive::Parse("");
  fresh.SetString("HKEY_CLASSES_ROOT\\A", "", "x");
  EXPECT_EQ(fresh.Serialise(),
            Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"x\"\r\n\r\n"));
}

TEST(RegHive, HexDataOverLinesReadsBackTheSame) {
  // Data that is no valid hexadecimal is kept as written, also when it ends in "\" before a
  // blank line (the way it is written back), so a second round reads what the first did.
  const std::string file =
      "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\A]\r\n\"P\"=hex(2):25,41,\\\r\n  00\r\n\"Q\"=hex(2):25,zz \\\r\n\r\n"
      "\"R\"=hex(2):zz\\\\\r\n";
  const Hive h = Hive::Parse(file);
  EXPECT_EQ(h.GetString("HKEY_CLASSES_ROOT\\A", "P"), "%A");
  const std::string out = h.Serialise();
  EXPECT_EQ(Hive::Parse(out).Serialise(), out);
  EXPECT_NE(out.find("\"Q\"=hex(2):25,zz \\\r\n\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"R\"=hex(2):zz\\\\\r\n"), std::string::npos) << out;
}

TEST(RegHive, DeleteTreeRemovesTheKeyAndItsSubkeysOnly) {
  Hive h = Hive::Parse("");
  for (const char* path : {"HKEY_CLASSES_ROOT\\A", "HKEY_CLASSES_ROOT\\A\\B", "HKEY_CLASSES_ROOT\\A\\B\\C",
                           "HKEY_CLASSES_ROOT\\AB", "HKEY_CLASSES_ROOT\\Z"})
    h.SetString(path, "", path);
  h.DeleteTree("hkey_classes_root\\a");
  EXPECT_EQ(h.KeysUnder("HKEY_CLASSES_ROOT"),
            (std::vector<std::string>{"HKEY_CLASSES_ROOT\\AB", "HKEY_CLASSES_ROOT\\Z"}));
}

}  // namespace
}  // namespace quillon::platform::reg
