// The .docx engine on its own: packages it refuses, and the object-model calls on small
// documents made for each case.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/text.hpp"
#include "documents/docx_package.hpp"
#include "documents/docx_test_support.hpp"
#include "documents/word_processor.hpp"
#include "testing/errors.hpp"

namespace quillon::documents {
namespace {

using quillon::testing::SavedDocx;
using quillon::testing::ScratchFolder;

// Drives the .docx engine through files on disk. Body and Package build a three-part archive
// around a piece of body markup; the fixture's Open writes it and adds it to an Application, and
// the tests then work on the returned document and the current selection. Where Save is called,
// the result is read back as XML, so the live calls and the written markup are both checked. The
// refusal tests change the parts, or the bytes of the archive, before the engine sees them.
constexpr const char* kTypes =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
constexpr const char* kRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

// The inner markup is pasted in unescaped, so it must be well-formed by itself and may use only
// the w: prefix, the one namespace declared here.
std::string Body(const std::string& inner) {
  return R"(<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
         inner + "</w:body></w:document>";
}

// These three parts are the whole package: the content types and root relationships both point at
// word/document.xml, so taking away any one of them gives a package that must be refused.
std::vector<Part> Package(const std::string& body) {
  return {{"[Content_Types].xml", kTypes}, {"_rels/.rels", kRels}, {"word/document.xml", Body(body)}};
}

// GoogleTest builds a new fixture for each test, so the folder and the Application start fresh.
// Members are destroyed in reverse order, which ends app_ while dir_ still exists.
class EngineTest : public ::testing::Test {
 protected:
  // The input goes through WritePackage, so a fault in the zip writer would show up here as well.
  // A second call in the same test would replace in.docx.
  std::shared_ptr<Document> Open(const std::string& body) {
    WritePackage(dir_ / "in.docx", Package(body));
    return app_->AddDocument(dir_ / "in.docx");
  }
  // Hands back the file parsed from disk, so later checks see what was saved and not the live
  // document.
  SavedDocx Save(Document& d) {
    d.SaveAs(dir_ / "out.docx");
    return SavedDocx(dir_ / "out.docx");
  }

  ScratchFolder dir_;
  std::unique_ptr<Application> app_ = CreateApplication();
};

TEST_F(EngineTest, MalformedTemplatesAreRefusedWithTheirReason) {
  // Takes the parts by value, so the shared good package stays intact for the other cases. A name
  // that is found has its data replaced in place; an unknown one, such as word/media/filler.bin,
  // is appended.
  auto with = [](std::vector<Part> parts, const std::string& name, std::string data) {
    bool replaced = false;
    for (auto& p : parts)
      if (p.name == name) p.data = data, replaced = true;
    if (!replaced) parts.push_back({name, std::move(data)});
    return parts;
  };
  auto without = [](std::vector<Part> parts, const std::string& name) {
    std::erase_if(parts, [&](const Part& p) { return p.name == name; });
    return parts;
  };
  const std::vector<Part> good = Package("<w:p/>");
  struct Case {
    const char* name;
    std::optional<std::vector<Part>> parts;  // none: a file that is no zip archive
    std::string mentions;
  };
  // Each case spoils one thing. "no body" cuts Body("") just before <w:body> and closes
  // w:document, so the XML stays well-formed and only the body is lacking. "zip bomb" is one byte
  // over kMaxPartBytes with an honest directory entry, so the size check made before inflating
  // answers with "expands to"; the check made during inflation would say "expands past".
  const Case cases[] = {
      {"not a zip", std::nullopt, "is not a .docx or .dotx package (zip archive)"},
      {"no content types", without(good, "[Content_Types].xml"), "has no [Content_Types].xml part"},
      {"no root relationships", without(good, "_rels/.rels"), "has no _rels/.rels part"},
      {"no main part", without(good, "word/document.xml"), "has no part word/document.xml"},
      {"broken XML", with(good, "word/document.xml", "<w:document><w:body><w:p></w:body>"),
       "part word/document.xml is not well-formed XML"},
      {"another kind of part",
       with(good, "[Content_Types].xml",
            text::Replace(kTypes, "wordprocessingml.document.main", "spreadsheetml.sheet.main")),
       "is not a word-processing document or template"},
      {"no body", with(good, "word/document.xml", Body("").substr(0, Body("").find("<w:body>")) + "</w:document>"),
       "has no w:body"},
      {"zip bomb", with(good, "word/media/filler.bin", std::string(kMaxPartBytes + 1, '\0')),
       "part word/media/filler.bin expands to"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / (std::string(c.name) + ".dotx");
    if (c.parts) {
      WritePackage(file, *c.parts);
    } else {
      // Starts with the letters PK, as zip signatures do, but no archive structure follows.
      std::ofstream(file) << "PK this is plain text";
    }
    // A new Application for each case keeps one refusal from affecting the next.
    const Error e = quillon::testing::CaughtError([&] { CreateApplication()->AddDocument(file); });
    EXPECT_EQ(e.number(), err::kDocument) << c.name << ": " << e.description();
    // All the cases share err::kDocument, so only the message shows that the intended check
    // refused the file.
    EXPECT_NE(e.description().find(c.mentions), std::string::npos) << c.name << ": " << e.description();
  }
}

TEST_F(EngineTest, APartThatLiesAboutItsSizeStopsAtTheLimit) {
  std::vector<Part> parts = Package("<w:p/>");
  // One MiB over the part limit, all zeros, so it deflates to very little. It must stay the last
  // part, because the patching below looks for the last entry.
  parts.push_back({"word/media/filler.bin", std::string(kMaxPartBytes + (1u << 20), '\0')});
  const std::string file = dir_ / "liar.docx";
  WritePackage(file, parts);
  // Both headers of the last entry claim 1,000 bytes.
  std::string bytes = quillon::testing::ReadBytes(file);
  // Searching backwards finds the last entry's header. The uncompressed size is a four-byte field,
  // at offset 22 in a local header and 24 in a central directory header. Both are patched because
  // ReadPackage opens with ZIP_CHECKCONS, which compares the two.
  auto patch = [&](const std::string& signature, size_t sizeOffset) {
    const size_t at = bytes.rfind(signature);
    ASSERT_NE(at, std::string::npos);
    const uint32_t small = 1000;
    std::memcpy(bytes.data() + at + sizeOffset, &small, 4);
  };
  patch(std::string("PK\3\4", 4), 22);
  patch(std::string("PK\1\2", 4), 24);
  std::ofstream(file, std::ios::binary) << bytes;
  const auto start = std::chrono::steady_clock::now();
  const Error e = quillon::testing::CaughtError([&] { app_->AddDocument(file); });
  EXPECT_EQ(e.number(), err::kDocument) << e.description();
  // Only the part's name is required, so the refusal may come from the running limit or from
  // libzip failing to inflate; both messages carry it.
  EXPECT_NE(e.description().find("filler.bin"), std::string::npos) << e.description();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(EngineTest, ConvertedLinesBecomeRowsAndAdjacentTablesJoin) {
  auto d = Open(R"(<w:p><w:bookmarkStart w:id="1" w:name="here"/><w:bookmarkEnd w:id="1"/></w:p>)");
  Selection& s = app_->CurrentSelection();
  // The bookmark is named "here", so this also shows that the lookup ignores case.
  d->SelectBookmark("HERE");
  s.InsertAfter("a|b");
  auto first = s.ConvertToTable("|");
  // Moves from the new table to the paragraph after it. Text converted there directly touches the
  // first table, which is why the two become one.
  s.MoveDown(kUnitLine);
  s.EndOf(kUnitLine);
  s.InsertAfter("c|d|e");
  auto joined = s.ConvertToTable("|");
  EXPECT_EQ(joined->RowCount(), 2);
  EXPECT_EQ(first->RowCount(), 2) << "the first table is the joined one";
  // Below it: a paragraph, then lines ending in a line end, which make no empty row.
  s.MoveDown(kUnitLine);
  // Leaves an empty paragraph between the tables, so the next conversion starts a table of its own
  // instead of adding rows to the first.
  s.InsertParagraphBefore();
  s.MoveDown(kUnitLine);
  s.EndOf(kUnitLine);
  s.InsertAfter("h1|h2\r\nx|y\r\n");
  auto course = s.ConvertToTable("|");
  EXPECT_EQ(course->RowCount(), 2);
  // Rows and columns count from 1. CR LF is stored as one line break, read back as \v; \x01 is
  // dropped, while the tab, \x7f and the separator character stay.
  course->SetCellText(2, 2, "one|two\r\nthree\ttab\x01\x7f");
  course->SetCellBold(1, 1, true);
  EXPECT_EQ(course->CellText(2, 2), "one|two\vthree\ttab\x7f");
  // Row 3 is one past the end of a two-row table.
  EXPECT_EQ(quillon::testing::ErrorNumber([&] { course->SetCellText(3, 1, "x"); }), err::kInvalidCall);
  EXPECT_EQ(quillon::testing::ErrorNumber([&] { s.MoveDown(4); }), err::kInvalidCall);

  const SavedDocx saved = Save(*d);
  using Rows = std::vector<std::vector<std::string>>;
  const auto tables = saved.Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], (Rows{{"a", "b"}, {"c", "d", "e"}}));
  // The line break reads as "\n" here because SavedDocx::Text turns w:br into that. It gathers
  // only w:t, w:br and w:p, so the tab, kept in the live cell, does not appear.
  EXPECT_EQ(tables[1], (Rows{{"h1", "h2"}, {"x", "one|two\nthreetab\x7f"}}));
  EXPECT_EQ(saved.Blocks(), "tbl p tbl p ");
  // The short row's last cell spans the grid's remaining columns.
  pugi::xml_node tbl = saved.body.child("w:tbl");
  // The widest row, c|d|e, sets three grid columns. The row a|b fills one with "a", so "b" must
  // span 3 - 1 = 2.
  EXPECT_EQ(std::distance(tbl.child("w:tblGrid").children("w:gridCol").begin(),
                          tbl.child("w:tblGrid").children("w:gridCol").end()),
            3);
  EXPECT_STREQ(tbl.child("w:tr").last_child().child("w:tcPr").child("w:gridSpan").attribute("w:val").value(), "2");
}

TEST_F(EngineTest, BookmarkTextIsReplacedAndTheBookmarkKept) {
  auto d = Open(
      R"(<w:p><w:r><w:t>Dear </w:t></w:r><w:bookmarkStart w:id="1" w:name="Name"/><w:r><w:rPr><w:i/></w:rPr><w:t>old</w:t></w:r><w:r><w:t> name</w:t></w:r><w:bookmarkEnd w:id="1"/><w:r><w:t>,</w:t></w:r></w:p>)"
      R"(<w:p><w:bookmarkStart w:id="2" w:name="Span"/><w:r><w:t>first</w:t></w:r></w:p><w:p><w:r><w:t>middle</w:t></w:r></w:p><w:p><w:r><w:t>last</w:t></w:r><w:bookmarkEnd w:id="2"/><w:r><w:t> after</w:t></w:r></w:p>)");
  EXPECT_TRUE(d->BookmarkExists("name"));
  // A prefix of a bookmark's name is no match.
  EXPECT_FALSE(d->BookmarkExists("nam"));
  EXPECT_EQ(d->BookmarkText("Name"), "old name");
  // The bookmark covers two runs, the first italic. The replacement takes the first run's
  // formatting, which the w:i check on "Ann" confirms after saving.
  d->SetBookmarkText("Name", "Jane\r\nSmith");
  EXPECT_EQ(d->BookmarkText("NAME"), "Jane\vSmith");
  d->SetBookmarkText("Name", "Ann");  // the bookmark is still there to fill again
  EXPECT_EQ(d->BookmarkText("Span"), "first\rmiddle\rlast");
  // The bookmark runs over three paragraphs. Replacing its text merges them into one that keeps
  // the unmarked " after", so the four paragraphs of the input are saved as two.
  d->SetBookmarkText("Span", "one");
  EXPECT_EQ(quillon::testing::ErrorNumber([&] { d->SetBookmarkText("absent", "x"); }), err::kDocument);

  const SavedDocx saved = Save(*d);
  EXPECT_EQ(saved.Bookmark("Name"), "Ann");
  EXPECT_EQ(SavedDocx::Text(saved.body.child("w:p")), "Dear Ann,");
  EXPECT_TRUE(saved.body.child("w:p").select_node(".//w:r[w:t='Ann']/w:rPr/w:i")) << "the old text's formatting";
  EXPECT_EQ(saved.Bookmark("Span"), "one");
  EXPECT_EQ(saved.Blocks(), "p p ");
  EXPECT_EQ(SavedDocx::Text(saved.body.last_child()), "one after");
}

TEST_F(EngineTest, ADocumentClosedByQuitRefusesFurtherCalls) {
  auto d = Open("<w:p/>");
  Selection& s = app_->CurrentSelection();
  s.InsertAfter("a|b");
  // The document, selection and table are all obtained before Quit, since the calls below go
  // through these held objects.
  auto t = s.ConvertToTable("|");
  app_->Quit(false);
  for (auto call : std::initializer_list<std::function<void()>>{
           [&] { d->SaveAs(dir_ / "late.docx"); }, [&] { d->BookmarkExists("x"); }, [&] { t->SetCellBold(1, 1, true); },
           [&] { s.InsertAfter("x"); }, [&] { app_->AddDocument(dir_ / "in.docx"); }})
    EXPECT_EQ(quillon::testing::ErrorNumber(call), err::kDocument);
  // Only the input is left, so neither Quit(false) nor the refused SaveAs created a file.
  EXPECT_EQ(dir_.Files(), std::vector<std::string>{"in.docx"});
}

}  // namespace
}  // namespace quillon::documents
