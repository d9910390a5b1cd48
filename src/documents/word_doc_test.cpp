// WordDoc on the demo data: the statement's shape and texts, bookmark filling, the address
// text, protection, and what a failed run leaves behind.
#include "documents/word_doc.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.hpp"
#include "core/text.hpp"
#include "data/data_helpers.hpp"
#include "documents/docx_test_support.hpp"
#include "testing/errors.hpp"
#include "testing/seeded_database.hpp"

namespace quillon {
namespace {

using testing::SavedDocx;
using testing::ScratchFolder;

// Gives each test its own seeded database and scratch folder, and two ways into the class:
// Generate goes through Invoke with Variant arguments, while Statement calls the typed class
// directly and returns the saved file's path for SavedDocx to read. Records are looked up by query
// instead of by fixed reference numbers.
class WordDocTest : public ::testing::Test {
 protected:
  int32_t Ref(const std::string& sql) { return GetSingleValue(sql).ToLong(); }
  int32_t Programme() { return Ref("SELECT min(ind_prog_ref) FROM ind_programme"); }
  int32_t SmithHome() { return Ref("SELECT location_ref FROM location WHERE postcode = 'LS1 1AA'"); }

  // GenerateCPDDocument through dispatch, as a page calls it.
  bool Generate(const std::shared_ptr<Object>& doc, const std::string& templateName, const std::string& saveName,
                Variant protect = Variant::Missing()) {
    // Invoke takes the arguments by position, in the order GenerateCPDDocument declares them. A
    // Missing value for the last one leaves the document unprotected.
    std::vector<Variant> args{Variant(templateName), Variant(saveName), Variant(db_.ConnectionString()), protect};
    return doc->Invoke("GenerateCPDDocument", CallKind::Method, args).ToBool();
  }
  // GenerateCPDDocument of the typed class for a programme, into the scratch folder; the saved
  // file's path.
  std::string Statement(WordDoc& doc, int32_t programme) {
    doc.IndProgrammeRef = programme;
    std::string t = testing::CpdTemplate(), out = dir_ / "s.docx", cs = db_.ConnectionString();
    Variant none = Variant::Missing();
    // A failure is reported with the object's own ErrNo and ErrDesc, but the path is returned all
    // the same, so the caller's checks go on.
    EXPECT_TRUE(doc.GenerateCPDDocument(t, out, cs, none)) << doc.ErrNo << ": " << doc.ErrDesc;
    return out;
  }
  static void Set(const std::shared_ptr<Object>& doc, const char* field, Variant value) {
    std::vector<Variant> args{std::move(value)};
    doc->Invoke(field, CallKind::PropertyPut, args);
  }
  static std::string Get(const std::shared_ptr<Object>& doc, const char* field) {
    return doc->Invoke(field, CallKind::PropertyGet).ToString();
  }

  testing::SeededDatabase db_;
  ScratchFolder dir_;
};

TEST_F(WordDocTest, StatementHasALabelAndACourseTablePerPeriodInDateOrder) {
  // Read before the run so that the template can be compared byte for byte afterwards.
  const std::string templateBytes = testing::ReadBytes(testing::CpdTemplate());
  auto doc = CreateObject("quillon.WordDoc");
  Set(doc, "IndProgrammeRef", Variant(Programme()));
  Set(doc, "WordTableFormat", Variant(int16_t{8}));
  ASSERT_TRUE(Generate(doc, testing::CpdTemplate(), dir_ / "statement.docx")) << Get(doc, "ErrDesc");
  EXPECT_EQ(Get(doc, "ErrNo"), "");
  EXPECT_EQ(testing::ReadBytes(testing::CpdTemplate()), templateBytes) << "the template is never changed";

  SavedDocx saved(dir_ / "statement.docx");
  // The saved file has to declare itself a document: the content type of a template must be gone
  // from the package.
  EXPECT_NE(saved.Part("[Content_Types].xml").find("wordprocessingml.document.main+xml"), std::string::npos);
  EXPECT_EQ(saved.Part("[Content_Types].xml").find("template.main+xml"), std::string::npos);

  EXPECT_EQ(saved.Bookmark("programmeName"), "Professional development scheme 2024");
  EXPECT_EQ(saved.Bookmark("programmeStart"), "01 Jan 2024");
  EXPECT_EQ(saved.Bookmark("programmeUnit"), "Hours");
  EXPECT_EQ(saved.Bookmark("programmeGrade"), "Satisfactory");

  using Rows = std::vector<std::vector<std::string>>;
  const auto tables = saved.Tables();
  // Two periods with courses, each giving a label table followed by a course table.
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[0], (Rows{{"Period Name:", "January to June 2024"},
                             {"Start:", "01 Jan 2024", "End:", "30 Jun 2024"},
                             {"Value:", "12", "Grade:", "Merit"}}));
  EXPECT_EQ(tables[1], (Rows{{"Name", "Value", "Start", "End", "Description"},
                             {"Data protection update - Keep up to date with legislation", "4", "12 Feb 2024",
                              "12 Feb 2024", "Half-day course on the new data protection rules"},
                             {"Leadership workshop - Develop management skills", "8", "15 Apr 2024", "16 Apr 2024",
                              "Two-day workshop for team leaders"}}));
  EXPECT_EQ(tables[2][0], (std::vector<std::string>{"Period Name:", "July to December 2024"}));
  EXPECT_EQ(tables[3],
            (Rows{{"Name", "Value", "Start", "End", "Description"},
                  {"Annual conference", "8", "19 Sep 2024", "20 Sep 2024", "Members' annual conference, Harrogate"}}));
  // Tables never touch: a paragraph stands between each two, and one ends the document.
  const std::string blocks = saved.Blocks();
  EXPECT_NE(blocks.find("p tbl p tbl p tbl p tbl p "), std::string::npos) << blocks;
  EXPECT_EQ(blocks.substr(blocks.size() - 6), "tbl p ") << blocks;

  // The five labels of each label table are bold, the values are not.
  pugi::xml_node label = saved.body.child("w:tbl");
  // XPath positions count from 1, as the cells do in SetCellBold, so the pairs below can be
  // compared directly with the ones in BuildCPDStatement.
  auto bold = [&](int row, int column) {
    auto tc = label.select_node(("w:tr[" + std::to_string(row) + "]/w:tc[" + std::to_string(column) + "]").c_str());
    return static_cast<bool>(tc.node().select_node(".//w:r/w:rPr/w:b"));
  };
  for (auto [r, c] : {std::pair{1, 1}, {2, 1}, {2, 3}, {3, 1}, {3, 3}}) EXPECT_TRUE(bold(r, c)) << r << "," << c;
  for (auto [r, c] : {std::pair{1, 2}, {2, 2}, {2, 4}, {3, 4}}) EXPECT_FALSE(bold(r, c)) << r << "," << c;
  // The course tables carry a table style the saved styles define, with a header row.
  pugi::xml_node course = label.next_sibling("w:tbl");
  const std::string style = course.child("w:tblPr").child("w:tblStyle").attribute("w:val").value();
  EXPECT_NE(saved.Part("word/styles.xml").find("w:styleId=\"" + style + "\""), std::string::npos) << style;
  EXPECT_TRUE(course.child("w:tr").child("w:trPr").child("w:tblHeader"));
}

// Guards the order of work in the statement: cells are made first and values written afterwards.
// If the values went into the separated lines, "Morning | afternoon" would become two cells and
// the line break would start another row, so the test counts rows and cells as well as comparing
// texts.
TEST_F(WordDocTest, MembersTextWithBarsAndLineBreaksStaysInItsCell) {
  ExecuteSql("UPDATE ind_cpd SET detail = 'Morning | afternoon' + char(13) + char(10) + 'sessions' WHERE value = 4");
  ExecuteSql("UPDATE cpd_period SET description = 'First half | 2024' WHERE description = 'January to June 2024'");
  WordDoc doc;
  SavedDocx saved(Statement(doc, Programme()));
  const auto tables = saved.Tables();
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[0][0], (std::vector<std::string>{"Period Name:", "First half | 2024"}));
  // The heading row and two courses; a break that escaped its cell would show up as a further row.
  ASSERT_EQ(tables[1].size(), 3u);
  EXPECT_EQ(tables[1][1].size(), 5u);
  EXPECT_EQ(tables[1][1][4], "Morning | afternoon\nsessions");
  // No run holds a control character: the break is a w:br.
  for (pugi::xpath_node t : saved.main.select_nodes("//w:t"))
    for (unsigned char ch : std::string(t.node().text().get())) EXPECT_GE(ch, 0x20);
}

TEST_F(WordDocTest, PeriodReferencesPast32767BuildTheirStatement) {
  // Moves the references beyond what 16 bits can hold. Both tables are shifted by the same amount,
  // because the period query joins them on period_ref and would otherwise find no rows.
  ExecuteSql("UPDATE cpd_period SET period_ref = period_ref + 40000");
  ExecuteSql("UPDATE ind_period SET period_ref = period_ref + 40000");
  WordDoc doc;
  EXPECT_EQ(SavedDocx(Statement(doc, Programme())).Tables().size(), 4u);
}

// Covers each path of FillBookmarksFromSql with a single row. The number in homeAddress is
// replaced by the location's lines, EmailAddress also contains "Address" but is no number and is
// only trimmed, programmeName goes in as it is, and unknownColumn has no bookmark and is passed
// over without failing the run.
TEST_F(WordDocTest, AddressColumnsTakeTheLocationOnlyForAWholeNumber) {
  auto doc = CreateObject("quillon.WordDoc");
  std::vector<Variant> q{Variant("SELECT " + std::to_string(SmithHome()) +
                                 " AS homeAddress, '  jane@example.org ' AS EmailAddress, 'Mrs J Smith' AS "
                                 "programmeName, 'no bookmark' AS unknownColumn")};
  doc->Invoke("AddSqlBookMark", CallKind::Method, q);
  ASSERT_TRUE(Generate(doc, testing::CpdTemplate(), dir_ / "s.docx")) << Get(doc, "ErrDesc");
  SavedDocx saved(dir_ / "s.docx");
  EXPECT_EQ(saved.Bookmark("homeAddress"), "12 High Street\nLeeds\nWest Yorkshire\nLS1 1AA\nUnited Kingdom");
  EXPECT_EQ(saved.Bookmark("EmailAddress"), "jane@example.org");
  EXPECT_EQ(saved.Bookmark("programmeName"), "Mrs J Smith");
  // No statement was asked for (IndProgrammeRef 0): the other programme bookmarks stay as they were.
  EXPECT_EQ(saved.Bookmark("programmeStart"), "[start]");
  EXPECT_EQ(saved.Tables().size(), 0u);
}

TEST_F(WordDocTest, ReturnAddressJoinsTheUsableFields) {
  // Leading blanks go from '  7', and the null address1 and empty town are skipped. No delimiter
  // is appended at all, so the expected text is just the number and the name.
  const int32_t cottage = IdentityOf(InsertAndGetIdentity(
      "INSERT INTO location (display_name, building_number, building_name, address1, town) VALUES ('x', '  7', 'Rose "
      "Cottage', NULL, '')"));
  // This row exists but has nothing usable, whereas 987654 below stands for no row; both have to
  // give an empty text. The display_name 'x' must not show up in either address.
  const int32_t empty = IdentityOf(InsertAndGetIdentity(
      "INSERT INTO location (display_name, building_number, address1, town) VALUES ('x', NULL, '   ', NULL)"));
  struct Case {
    int32_t ref;
    std::string delimiter;
    std::string expected;
  };
  // The same location with two delimiters shows that the text between the lines is the caller's
  // and that none is left after the country.
  const Case cases[] = {
      {SmithHome(), "\r\n", "12 High Street\r\nLeeds\r\nWest Yorkshire\r\nLS1 1AA\r\nUnited Kingdom"},
      {SmithHome(), ", ", "12 High Street, Leeds, West Yorkshire, LS1 1AA, United Kingdom"},
      {cottage, ", ", "7 Rose Cottage"},
      {empty, ", ", ""},
      {987654, ", ", ""},
  };
  auto doc = CreateObject("quillon.WordDoc");
  for (const Case& c : cases) {
    std::vector<Variant> args{Variant(c.ref), Variant(c.delimiter), Variant(db_.ConnectionString())};
    EXPECT_EQ(doc->Invoke("ReturnAddress", CallKind::Method, args), Variant(c.expected)) << c.ref;
  }
}

// A new object for each type, saved under its own name, so that no setting carries over from one
// case to the next.
TEST_F(WordDocTest, EveryProtectionTypeIsEnforcedInTheSavedFile) {
  const std::pair<int, const char*> cases[] = {{0, "trackedChanges"}, {1, "comments"}, {2, "forms"}, {3, "readOnly"}};
  for (auto [type, edit] : cases) {
    auto doc = CreateObject("quillon.WordDoc");
    const std::string out = dir_ / ("p" + std::to_string(type) + ".docx");
    ASSERT_TRUE(Generate(doc, testing::CpdTemplate(), out, Variant(static_cast<uint8_t>(type))));
    pugi::xml_document settings;
    ASSERT_TRUE(settings.load_string(SavedDocx(out).Part("word/settings.xml").c_str()));
    pugi::xml_node p = settings.child("w:settings").child("w:documentProtection");
    EXPECT_STREQ(p.attribute("w:edit").value(), edit);
    EXPECT_STREQ(p.attribute("w:enforcement").value(), "1");
  }
}

TEST_F(WordDocTest, WithoutTheStatementBookmarkTheQueriesStillFillAndTheDocumentIsSaved) {
  ScratchFolder t;
  auto parts = documents::ReadPackage(testing::CpdTemplate());
  // Renames the bookmark inside a copy of the template, leaving the other bookmarks in place, so
  // that only the statement has nowhere to go.
  for (auto& p : parts)
    if (p.name == "word/document.xml") p.data = text::Replace(p.data, "CPDStatement", "Elsewhere");
  documents::WritePackage(t / "plain.dotx", parts);

  auto doc = CreateObject("quillon.WordDoc");
  Set(doc, "IndProgrammeRef", Variant(Programme()));
  // A marker value: the missing bookmark is answered with false and not thrown, so
  // GenerateCPDDocument must leave this text alone.
  Set(doc, "ErrNo", Variant("earlier"));
  std::vector<Variant> q{Variant("SELECT 'jane@example.org' AS EmailAddress")};
  doc->Invoke("AddSqlBookMark", CallKind::Method, q);
  EXPECT_FALSE(Generate(doc, t / "plain.dotx", dir_ / "s.docx"));
  EXPECT_EQ(Get(doc, "ErrNo"), "earlier");
  SavedDocx saved(dir_ / "s.docx");
  EXPECT_EQ(saved.Bookmark("EmailAddress"), "jane@example.org");
  EXPECT_EQ(saved.Bookmark("programmeName"), "[programme]") << "no statement, so no programme bookmarks";
}

TEST_F(WordDocTest, AProgrammeWithoutPeriodsIsOneHeaderOnlyCourseTable) {
  // The new programme gets no ind_period rows, so the period query returns nothing and only the
  // call after the loop in BuildCPDStatement writes a table.
  const int32_t bare = IdentityOf(InsertAndGetIdentity(
      "INSERT INTO ind_programme (individual_ref, programme_ref, value) SELECT individual_ref, programme_ref, 5 FROM "
      "ind_programme"));
  WordDoc doc;
  // Checks in the same run that a negative format is accepted and stored back as 0.
  doc.WordTableFormat = -3;
  const auto tables = SavedDocx(Statement(doc, bare)).Tables();
  EXPECT_EQ(doc.WordTableFormat, 0);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], (std::vector<std::vector<std::string>>{{"Name", "Value", "Start", "End", "Description"}}));
}

// The cases fail at different stages: the table format while the statement is being built, the
// protection type after the statement but before the save, and the two templates while the
// document is being opened. Whatever the stage, the number and text are recorded, the word
// processor is closed and the output folder stays empty.
TEST_F(WordDocTest, AFailedRunClosesTheWordProcessorAndLeavesNoFile) {
  ScratchFolder junk;
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // run opens the file. It lies in a folder of its own because dir_ has to be empty at the end.
  std::ofstream(junk / "junk.dotx") << "not a package";
  struct Case {
    int16_t tableFormat;
    Variant protect;
    std::string templateName;
    int32_t number;
    std::string mentions;
  };
  const Case cases[] = {
      {99, Variant::Missing(), testing::CpdTemplate(), err::kInvalidCall, "AutoFormat"},
      {0, Variant(static_cast<uint8_t>(7)), testing::CpdTemplate(), err::kInvalidCall, "Protect"},
      {0, Variant::Missing(), dir_ / "missing.dotx", err::kDocument, "does not exist"},
      {0, Variant::Missing(), junk / "junk.dotx", err::kDocument, "is not a .docx or .dotx package"},
  };
  for (const Case& c : cases) {
    WordDoc doc;
    // Needed for the format case: without a programme no statement is built and AutoFormat is not
    // called.
    doc.IndProgrammeRef = Programme();
    doc.WordTableFormat = c.tableFormat;
    std::string t = c.templateName, out = dir_ / "s.docx", cs = db_.ConnectionString();
    Variant protect = c.protect;
    EXPECT_FALSE(doc.GenerateCPDDocument(t, out, cs, protect));
    EXPECT_EQ(doc.ErrNo, std::to_string(c.number)) << c.mentions;
    EXPECT_NE(doc.ErrDesc.find(c.mentions), std::string::npos) << doc.ErrDesc;
    EXPECT_FALSE(doc.Open());
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dir_.Files().empty()) << dir_.Files().front();
  }
}

// Calls SetOptions and ClearOptions directly, since the log entry is written by ClearOptions and
// not by the error fields of GenerateCPDDocument. The folder in the output path does not exist,
// which makes SaveAs fail.
TEST_F(WordDocTest, AFailedSaveIsLoggedAsAWordErrorAndAnswersFalse) {
  ScratchFolder logs;
  settings::Override("log", logs / "quillon.log");
  WordDoc doc;
  std::string t = testing::CpdTemplate(), out = dir_ / "no-such-folder/s.docx";
  Variant none = Variant::Missing();
  ASSERT_TRUE(doc.SetOptions(t));
  EXPECT_FALSE(doc.ClearOptions(out, none));
  // Takes the override away again, so that later tests do not log into this scratch folder.
  settings::Override("log", std::nullopt);
  EXPECT_FALSE(doc.Open());
  const std::string logged = testing::ReadBytes(logs / "quillon.log");
  EXPECT_NE(logged.find("Word Error: 3002: SaveAs " + out), std::string::npos) << logged;
  // Saving onto the template is refused the same way, and the template stays as it was.
  const std::string bytes = testing::ReadBytes(t);
  // The same object can be used again after a failed save, because ClearOptions closed everything.
  ASSERT_TRUE(doc.SetOptions(t));
  EXPECT_FALSE(doc.ClearOptions(t, none));
  EXPECT_EQ(testing::ReadBytes(t), bytes);
}

TEST_F(WordDocTest, StepByStepCallsAndTheirRefusals) {
  auto doc = CreateObject("quillon.WordDoc");
  // The query only fills the queue. It is not run in this test, as the queued queries are started
  // by GenerateCPDDocument and not by SetOptions or ClearOptions.
  std::vector<Variant> q{Variant("SELECT 1 AS x")};
  for (size_t i = 0; i < WordDoc::kSqlBookmarkPositions; ++i) doc->Invoke("AddSqlBookMark", CallKind::Method, q);
  EXPECT_EQ(testing::ErrorNumber([&] { doc->Invoke("AddSqlBookMark", CallKind::Method, q); }), err::kSubscript);

  std::vector<Variant> field{Variant("programmeName"), Variant("Mine")};
  // Error 91 comes from the check in Document, which AddBookmarkField makes before it looks for
  // the bookmark.
  EXPECT_EQ(testing::ErrorNumber([&] { doc->Invoke("AddBookmarkField", CallKind::Method, field); }), 91)
      << "no document before SetOptions";
  std::vector<Variant> open{Variant(testing::CpdTemplate())};
  EXPECT_TRUE(doc->Invoke("SetOptions", CallKind::Method, open).ToBool());
  EXPECT_TRUE(doc->Invoke("AddBookmarkField", CallKind::Method, field).ToBool());
  std::vector<Variant> lower{Variant("PROGRAMMEUNIT"), Variant("Points")};
  EXPECT_TRUE(doc->Invoke("AddBookmarkField", CallKind::Method, lower).ToBool()) << "names ignore letter case";
  std::vector<Variant> absent{Variant("nowhere"), Variant("x")};
  EXPECT_FALSE(doc->Invoke("AddBookmarkField", CallKind::Method, absent).ToBool());
  // Only the file name is passed. The omitted protectDoc counts as missing, so Protect is skipped
  // and the saved settings must hold no documentProtection.
  std::vector<Variant> close{Variant(dir_ / "steps.docx")};
  EXPECT_TRUE(doc->Invoke("ClearOptions", CallKind::Method, close).ToBool());
  SavedDocx saved(dir_ / "steps.docx");
  EXPECT_EQ(saved.Bookmark("programmeName"), "Mine");
  EXPECT_EQ(saved.Bookmark("programmeUnit"), "Points");
  EXPECT_EQ(saved.Part("word/settings.xml").find("documentProtection"), std::string::npos);
}

}  // namespace
}  // namespace quillon
