// A statement as a reader sees it: LibreOffice (headless, a profile of its own, one run
// bounded by a timeout) converts it to a tagged PDF; its text shows the labels and values in
// statement order, its structure has the tables, and page 1 is kept as a PNG artefact
// (QUILLON_ARTIFACT_DIR, else ./artifacts) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "data/data_helpers.hpp"
#include "documents/docx_test_support.hpp"
#include "documents/word_doc.hpp"
#include "testing/seeded_database.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()); }

// The text without blanks and line ends: a cell's text wrapped onto several lines, or a word
// the PDF spaces letter by letter, reads as it was written.
std::string Squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  return out;
}

size_t Count(const std::string& s, const std::regex& re) {
  return static_cast<size_t>(std::distance(std::sregex_iterator(s.begin(), s.end(), re), std::sregex_iterator()));
}

TEST(LibreOffice, OpensTheStatementAndShowsItInStatementOrder) {
  ASSERT_EQ(Shell("command -v soffice && command -v pdftotext && command -v pdftoppm"), 0)
      << "LibreOffice and poppler-utils are needed: scripts/install-deps.sh installs them";
  testing::SeededDatabase db;
  ExecuteSql(
      "INSERT INTO ind_cpd (ind_period_ref, course_ref, value, detail, start_date, end_date) SELECT "
      "max(ip.ind_period_ref), min(cc.course_ref), 2, 'Evening talk on ethics', '20241105', '20241105' FROM "
      "ind_period ip, cpd_course cc");
  testing::ScratchFolder dir;
  WordDoc doc;
  doc.IndProgrammeRef = GetSingleValue("SELECT min(ind_prog_ref) FROM ind_programme").ToLong();
  doc.WordTableFormat = 8;
  std::string t = testing::CpdTemplate(), out = dir / "statement.docx", cs = db.ConnectionString();
  Variant none = Variant::Missing();
  ASSERT_TRUE(doc.GenerateCPDDocument(t, out, cs, none)) << doc.ErrDesc;

  const std::string convert = "timeout 150 soffice -env:UserInstallation=file://" + (dir / "profile") +
                              " --headless --norestore --convert-to "
                              "'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}' "
                              "--outdir " +
                              (dir / "") + " " + out;
  ASSERT_EQ(Shell(convert), 0) << convert;
  const std::string pdf = dir / "statement.pdf";
  ASSERT_EQ(Shell("pdftotext -raw " + pdf + " " + (dir / "statement.txt")), 0);
  const std::string text = Squeezed(testing::ReadBytes(dir / "statement.txt"));

  const std::vector<std::string> order = {"Programme: Professional development scheme 2024",
                                          "From 01 Jan 2024 to 31 Dec 2024",
                                          "Period Name:",
                                          "January to June 2024",
                                          "Start:",
                                          "01 Jan 2024",
                                          "End:",
                                          "30 Jun 2024",
                                          "Value:",
                                          "12",
                                          "Grade:",
                                          "Merit",
                                          "Name Value Start End Description",
                                          "Data protection update - Keep up to date with legislation",
                                          "4",
                                          "12 Feb 2024",
                                          "Half-day course on the new data protection rules",
                                          "Leadership workshop - Develop management skills",
                                          "Period Name:",
                                          "July to December 2024",
                                          "Start:",
                                          "01 Jul 2024",
                                          "End:",
                                          "31 Dec 2024",
                                          "Value:",
                                          "8",
                                          "Grade:",
                                          "Satisfactory",
                                          "Name Value Start End Description",
                                          "Annual conference 8 19 Sep 2024",
                                          "Members' annual conference, Harrogate",
                                          "Data protection update 2 05 Nov 2024 05 Nov 2024",
                                          "Evening talk on ethics"};
  size_t at = 0;
  for (const std::string& words : order) {
    const std::string want = Squeezed(words);
    const size_t found = text.find(want, at);
    ASSERT_NE(found, std::string::npos) << "\"" << words << "\" after position " << at << " in:\n" << text;
    at = found + want.size();
  }
  // "Annual conference" has no objective: no " - " after it.
  EXPECT_EQ(text.find("Annualconference-"), std::string::npos);

  // The tagged PDF's structure: two label tables of three rows, two course tables with a
  // header row and one row per activity (2 and 2).
  const std::string bytes = testing::ReadBytes(pdf);
  EXPECT_EQ(Count(bytes, std::regex(R"(/S\s*/Table\b)")), 4u);
  EXPECT_EQ(Count(bytes, std::regex(R"(/S\s*/TR\b)")), 3u + 3u + 3u + 3u);

  const char* artifacts = std::getenv("QUILLON_ARTIFACT_DIR");
  const fs::path keep = artifacts ? fs::path(artifacts) : fs::current_path() / "artifacts";
  fs::create_directories(keep);
  const std::string png = (keep / "cpd_statement_page1").string();
  ASSERT_EQ(Shell("pdftoppm -png -r 60 -f 1 -l 1 -singlefile " + pdf + " " + png), 0);
  EXPECT_EQ(testing::ReadBytes(png + ".png").substr(0, 4), "\x89PNG");
}

}  // namespace
}  // namespace quillon
