// WordDoc: bookmarks filled from queries, the CPD statement's tables and the document run.
//
// The statement is built with the calls the word processor offers: each period's three label
// lines and each course table go in as "|"-separated lines and are converted to tables. The
// lines carry only the labels and the cell structure; every value (a member's own text among
// them) is then written into its cell, so that a "|" or a line break in a value stays inside
// that cell instead of making cells or rows of its own.
#include "documents/word_doc.hpp"

#include <charconv>

#include "core/log.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "data/result_text.hpp"
#include "db/database.hpp"

namespace quillon {
namespace {

constexpr std::string_view kSource = "quillon.WordDoc";
constexpr std::string_view kStatementBookmark = "CPDStatement";
constexpr std::string_view kSeparator = "|";
constexpr std::string_view kCrLf = "\r\n";

// The column aliases double as bookmark names: FillBookmarksFromSql writes programmeStart into the
// bookmark programmeStart, so an alias and the template have to change together. The text ends in
// "ip.ind_prog_ref = " because the caller appends the number. Status and grade are LEFT JOINs, so
// a programme without them still gives its row.
constexpr const char* kProgrammeSql =
    "SELECT ip.value AS programmeValue, convert(varchar, ip.start_date, 106) AS programmeStart, convert(varchar, "
    "ip.end_date, 106) AS programmeEnd, ips.lookup_full_desc AS programmeStatus, cgl.lookup_full_desc AS "
    "programmeGrade, cp.description AS programmeName, cpu.lookup_full_desc AS programmeUnit FROM cpd_programme cp, "
    "ind_programme ip LEFT JOIN lookup ips ON ip.status = ips.lookup_ref LEFT JOIN cpd_grade cg ON ip.grade_ref = "
    "cg.grade_ref LEFT JOIN lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref, lookup cpu WHERE cp.programme_ref = "
    "ip.programme_ref AND cpu.lookup_ref = cp.unit AND ip.ind_prog_ref = ";

// Gives a row for each course of a period and each object linked to that course: a course with two
// linked objects is listed twice, one with none once, with an empty obj_desc. The join to ind_cpd
// is an inner one, so a period without courses gives no row and gets no label table either.
constexpr const char* kPeriodSql =
    "SELECT cp.period_ref AS periodRef, cp.description AS periodDesc, ip.value AS periodValue, convert(varchar, "
    "ip.start_date, 106) AS periodStart, convert(varchar, ip.end_date, 106) AS periodEnd, cgl.lookup_full_desc AS "
    "periodGrade, cc.description AS courseDesc, ic.value AS courseValue, ic.detail AS courseDescription, "
    "isNull(co.description, '') AS obj_desc, convert(varchar, ic.start_date, 106) AS courseStart, convert(varchar, "
    "ic.end_date, 106) AS courseEnd FROM ind_period ip  LEFT JOIN cpd_grade cg ON ip.grade_ref = cg.grade_ref LEFT "
    "JOIN lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref, cpd_period cp, ind_cpd ic LEFT JOIN cpd_source cs ON "
    "cs.ind_cpd_ref = ic.ind_CPD_ref LEFT JOIN cpd_object co ON co.object_ref = cs.object_ref, cpd_course cc WHERE "
    "cp.period_ref = ip.period_ref AND cc.course_ref = ic.course_ref AND ip.ind_period_ref = ic.ind_period_ref AND "
    "ip.ind_prog_ref = ";

// Period dates stand before course dates because BuildCPDStatement notices a new period only by
// comparing neighbouring rows. The leading blank keeps the clause apart from the programme number
// it is appended to.
constexpr const char* kPeriodOrder = " ORDER BY ip.start_date asc, ip.end_date asc, ic.start_date asc, ic.end_date asc";

// A value as the statement shows it: null is the empty text.
std::string Text(const Variant& v) { return ValueText(v).value_or(std::string()); }

// A value that is a whole number within 32 bits (a number, or a text of digits with an
// optional sign and blanks around), or nothing.
std::optional<int32_t> WholeNumber(const Variant& v) {
  switch (v.type()) {
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      return v.ToLong();
    case VarType::Double: {
      const double d = v.ToDouble();
      // A double counts only when dropping its fraction changes nothing: 12.0 gives 12, while 12.5
      // gives nothing.
      if (d == static_cast<double>(static_cast<int64_t>(d)) && d >= INT32_MIN && d <= INT32_MAX)
        return static_cast<int32_t>(d);
      return std::nullopt;
    }
    case VarType::String: {
      std::string_view t = text::Trim(v.AsString());
      // from_chars accepts a leading minus but no plus, so " +12 " is trimmed to "+12" and loses
      // its sign before it is read as 12.
      if (!t.empty() && t.front() == '+') t.remove_prefix(1);
      int32_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // The whole text has to be used up. For "12 High Street" the parse stops after 12, end falls
      // short, and the value stays a text; a number too large for 32 bits is refused through ec.
      if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
      return n;
    }
    default:
      return std::nullopt;
  }
}

// The word processor's Table.AutoFormat defaults for the flags a call leaves out.
documents::AutoFormatFlags CourseTableFlags() {
  documents::AutoFormatFlags f;
  f.borders = f.shading = f.font = f.color = f.headingRows = true;
  f.lastRow = f.firstColumn = f.lastColumn = false;
  return f;
}

}  // namespace

WordDoc::~WordDoc() { Close(); }

// Can be called in any state and repeatedly, since a second call finds only empty pointers.
// SetOptions, ClearOptions, a failed GenerateCPDDocument and the destructor rely on that, and on
// no exception leaving it.
void WordDoc::Close() noexcept {
  currentTable_.reset();
  wordDocument_.reset();
  if (wordApp_) {
    try {
      wordApp_->Quit(false);
    } catch (...) {
      // already quit: releasing it is all that is left
    }
    wordApp_.reset();
  }
}

documents::Document& WordDoc::Document(std::string_view call) {
  if (!wordDocument_)
    Raise(91, std::string(call) + ": no document is open; SetOptions opens one from a template", kSource);
  return *wordDocument_;
}

// The limit is tested before anything is stored, so a refused twelfth query leaves the queued
// eleven as they were. Running the queries does not empty the queue: a second GenerateCPDDocument
// on the same object runs them again.
void WordDoc::AddSqlBookMark(std::string& sqlStatement) {
  if (sqlBookmarkCount_ >= static_cast<int16_t>(kSqlBookmarkPositions))
    Raise(err::kSubscript,
          "AddSqlBookMark: all " + std::to_string(kSqlBookmarkPositions) + " bookmark queries are queued already",
          kSource);
  sqlBookmarks_[static_cast<size_t>(sqlBookmarkCount_)] = sqlStatement;
  ++sqlBookmarkCount_;
}

// There are two ways to false. A step that returns false, such as a template without the statement
// bookmark, does not stop the steps after it, so the document is still saved, and ErrNo and
// ErrDesc keep their earlier values. A step that throws skips the rest, fills both fields and
// closes the word processor.
bool WordDoc::GenerateCPDDocument(std::string& templateName, std::string& saveName, std::string& connectionString,
                                  Variant& protectDoc) {
  bool result = true;
  try {
    try {
      // Has to come first, because the bookmark queries and the statement open their connections
      // from this field. The new value stays in the object after the run.
      if (!connectionString.empty()) DNSConnectionString = connectionString;
      if (!SetOptions(templateName)) result = false;
      if (sqlBookmarkCount_ > 0) RunSqlBookMarks();
      if (IndProgrammeRef > 0 && !BuildCPDStatement()) result = false;
      if (!ClearOptions(saveName, protectDoc)) result = false;
    } catch (...) {
      RethrowAsError(kSource);
    }
  } catch (const Error& e) {
    ErrNo = std::to_string(e.number());
    ErrDesc = e.description();
    Close();
    return false;
  }
  return result;
}

bool WordDoc::SetOptions(std::string& templateName) {
  Close();  // a document still open from an earlier SetOptions is given up
  wordApp_ = documents::CreateApplication();
  try {
    wordApp_->SetVisible(false);
    wordDocument_ = wordApp_->AddDocument(templateName);
  } catch (...) {
    // AddDocument can fail, for example on a missing template, when the application is already
    // running. Closing it here keeps Open() from answering true to a caller who uses SetOptions
    // directly.
    Close();
    throw;
  }
  return true;
}

bool WordDoc::ClearOptions(std::string& saveName, Variant& protectDoc) {
  // Stands before SaveAs so that the saved file carries the protection, and outside the try, so
  // that a refused protection type reaches the caller as an error while a failed save is only
  // logged and answered with false.
  if (!protectDoc.IsMissing()) Document("Protect").Protect(protectDoc.ToByte());
  try {
    try {
      Document("SaveAs").SaveAs(saveName);
      wordApp_->Quit(false);
      wordApp_.reset();  // quit: Close has only the rest to release
      Close();
      return true;
    } catch (...) {
      RethrowAsError(kSource);
    }
  } catch (const Error& e) {
    // Where a desktop would show a message box, the log gets its caption and text.
    log::Error("Word Error: " + std::to_string(e.number()) + ": " + e.description());
    Close();
    return false;
  }
}

bool WordDoc::AddBookmarkField(std::string& bookName, std::string& bookValue) {
  documents::Document& d = Document("AddBookmarkField");
  if (!d.BookmarkExists(bookName)) return false;
  d.SetBookmarkText(bookName, bookValue);
  return true;
}

// Fields are read by position, so the SELECT list and the indexes below belong together: 0 is
// display_name, which stays out of the result, 1 and 2 are the building's number and name, 3 is
// address1, and 4 to 9 run from address2 to country.
Variant WordDoc::ReturnAddress(int32_t& LocationRef, std::string& AddressDeliminator, std::string& connectionString) {
  if (!connectionString.empty()) DNSConnectionString = connectionString;
  auto c = db::Open(DNSConnectionString);
  auto r = c->Execute(
      "SELECT display_name, building_number, building_name, address1, address2, address3, town, county, postcode, "
      "country FROM location l WHERE l.location_ref = " +
      std::to_string(LocationRef));
  std::string out;
  if (r && !r->Eof()) {
    // Null, empty and blank-only fields all come out empty here and are skipped, so they leave no
    // stray delimiter behind.
    auto field = [&](int i) { return std::string(text::LTrim(Text(r->Field(i)))); };
    // Records that a delimiter was really appended, so that the cut at the end cannot take away
    // the tail of a building name that happens to match the delimiter.
    bool delimited = false;
    if (std::string v = field(1); !v.empty()) out = v;
    if (std::string v = field(2); !v.empty()) out += " " + v;
    if (std::string v = field(3); !v.empty()) {
      out += " " + v + AddressDeliminator;
      delimited = true;
    }
    for (int i = 4; i <= 9; ++i) {
      if (std::string v = field(i); !v.empty()) {
        out += v + AddressDeliminator;
        delimited = true;
      }
    }
    out = std::string(text::LTrim(out));
    if (delimited && !AddressDeliminator.empty() && out.size() >= AddressDeliminator.size() &&
        out.compare(out.size() - AddressDeliminator.size(), AddressDeliminator.size(), AddressDeliminator) == 0)
      out.erase(out.size() - AddressDeliminator.size());
  }
  if (r) r->Close();
  c->Close();
  return Variant(std::move(out));
}

void WordDoc::RunSqlBookMarks() {
  for (int16_t i = 0; i < sqlBookmarkCount_; ++i) FillBookmarksFromSql(sqlBookmarks_[static_cast<size_t>(i)]);
}

void WordDoc::FillBookmarksFromSql(const std::string& sql) {
  auto c = db::Open(DNSConnectionString);
  auto r = c->Execute(sql);
  if (r && !r->Eof()) {
    for (int i = 0; i < r->FieldCount(); ++i) {
      std::string name = r->FieldName(i);
      const Variant value = r->Field(i);
      std::string text(text::Trim(Text(value)));
      // A column named for an address holding a location reference gets that location's
      // lines; any other value of it (an e-mail address, a text) goes in as it is.
      if (name.find("Address") != std::string::npos) {
        if (std::optional<int32_t> ref = WholeNumber(value)) {
          std::string delimiter(kCrLf), none;
          // A reference without a stored location gives an empty text, which then replaces the
          // bookmark's text. The lookup opens its own connection while r still stands on the
          // current row.
          text = ReturnAddress(*ref, delimiter, none).AsString();
        }
      }
      AddBookmarkField(name, text);
    }
  }
  if (r) r->Close();
  c->Close();
}

bool WordDoc::BuildCPDStatement() {
  documents::Document& d = Document("BuildCPDStatement");
  // Tested before any query runs, so a template without this bookmark gets neither the programme
  // values nor the tables.
  if (!d.BookmarkExists(kStatementBookmark)) return false;
  FillBookmarksFromSql(kProgrammeSql + std::to_string(IndProgrammeRef));

  auto c = db::Open(DNSConnectionString);
  auto r = c->Execute(kPeriodSql + std::to_string(IndProgrammeRef) + kPeriodOrder);
  d.SelectBookmark(kStatementBookmark);
  documents::Selection& sel = wordApp_->CurrentSelection();
  // Goes one line down, appends the text and turns that line into cells. "Start:||End:|" has three
  // separators and so four cells, of which the second and fourth wait for their values.
  auto line = [&](std::string_view text) {
    sel.MoveDown(documents::kUnitLine);
    sel.EndOf(documents::kUnitLine);
    sel.InsertAfter(text);
    return sel.ConvertToTable(kSeparator);
  };

  int32_t previousPeriod = 0;
  std::vector<Course> courses;
  // Tells "no row yet" apart from a previous reference of 0, so the first row always opens a label
  // table and no course table is written ahead of it.
  bool any = false;
  for (; r && !r->Eof(); r->MoveNext()) {
    const int32_t period = r->Field("periodRef").ToLong();
    if (!any || period != previousPeriod) {
      if (any) AddCourseTable(courses);
      courses.clear();
      sel.InsertParagraphBefore();
      line("Period Name:|");
      line("Start:||End:|");
      // The three converted lines end up as one table, so the table returned by the last call is
      // addressed below as rows 1 to 3, counted from 1.
      currentTable_ = line("Value:||Grade:|");
      currentTable_->AutoFitBehavior(documents::kAutoFitContent);
      currentTable_->AutoFormat(0, documents::AutoFormatFlags{});
      currentTable_->SetCellText(1, 2, Text(r->Field("periodDesc")));
      currentTable_->SetCellText(2, 2, Text(r->Field("periodStart")));
      currentTable_->SetCellText(2, 4, Text(r->Field("periodEnd")));
      currentTable_->SetCellText(3, 2, Text(r->Field("periodValue")));
      currentTable_->SetCellText(3, 4, Text(r->Field("periodGrade")));
      for (auto [row, column] : {std::pair{1, 1}, {2, 1}, {2, 3}, {3, 1}, {3, 3}})
        currentTable_->SetCellBold(row, column, true);
    }
    any = true;
    std::string objective = Text(r->Field("obj_desc"));
    if (!objective.empty()) objective = " - " + objective;
    previousPeriod = period;
    courses.push_back({Text(r->Field("courseDesc")) + objective, Text(r->Field("courseValue")),
                       Text(r->Field("courseStart")), Text(r->Field("courseEnd")),
                       Text(r->Field("courseDescription"))});
  }
  // The loop writes a period's courses only when the next period begins, so the last period is
  // written here. If the query gave no row, courses is empty and the statement is a single table
  // of headings.
  AddCourseTable(courses);
  if (r) r->Close();
  c->Close();
  currentTable_.reset();
  return true;
}

void WordDoc::AddCourseTable(const std::vector<Course>& courses) {
  documents::Selection& sel = wordApp_->CurrentSelection();
  sel.MoveDown(documents::kUnitLine);
  // Keeps a paragraph between the label table and the course table, so that they stay two tables.
  sel.InsertParagraphBefore();
  sel.MoveDown(documents::kUnitLine);
  sel.EndOf(documents::kUnitLine);
  std::string lines = "Name|Value|Start|End|Description";
  lines += kCrLf;
  // Four separators make five empty cells, one for each heading; two courses therefore give a
  // table of three rows.
  for (size_t i = 0; i < courses.size(); ++i) lines.append("||||").append(kCrLf);
  sel.InsertAfter(lines);
  currentTable_ = sel.ConvertToTable(kSeparator);
  // Writes to the public field itself, so a caller who set -3 reads 0 afterwards. There is no
  // upper limit here: AutoFormat refuses a number such as 99 with an error.
  if (WordTableFormat < 0) WordTableFormat = 0;
  currentTable_->AutoFormat(WordTableFormat, CourseTableFlags());
  for (size_t i = 0; i < courses.size(); ++i) {
    // Row 1 holds the headings, so course 0 goes into row 2.
    const int row = static_cast<int>(i) + 2;
    const Course& k = courses[i];
    int column = 1;
    for (const std::string* cell : {&k.name, &k.value, &k.start, &k.end, &k.description})
      currentTable_->SetCellText(row, column++, *cell);
  }
  // Leaves the selection past the table, where the next period's label lines start.
  sel.MoveDown(documents::kUnitLine);
  sel.EndOf(documents::kUnitLine);
}

const ClassInfo& WordDoc::Class() const {
  // Built on the first call and shared by all objects. Callers reach the members through Invoke by
  // these strings, so changing one breaks them even if the C++ member keeps its name.
  static const ClassInfo info =
      ClassBuilder<WordDoc>("WordDoc")
          .Field("DNSConnectionString", &WordDoc::DNSConnectionString)
          .Doc("The connection string of every query; a non-empty connectionString argument replaces it.")
          .Field("IndProgrammeRef", &WordDoc::IndProgrammeRef)
          .Doc("The member's programme (ind_programme.ind_prog_ref) whose statement is built; 0 or less: none.")
          .Field("WordTableFormat", &WordDoc::WordTableFormat)
          .Doc("The table format (0 to 42) of the course tables; a negative value is stored back as 0.")
          .Field("ErrNo", &WordDoc::ErrNo)
          .Doc("The error number, as decimal text, of the last failure GenerateCPDDocument caught.")
          .Field("ErrDesc", &WordDoc::ErrDesc)
          .Doc("The description of that failure.")
          .Method("AddSqlBookMark", &WordDoc::AddSqlBookMark, "sqlStatement")
          .Doc("Queues a query whose first row fills the bookmarks named like its columns; 11 at most (error 9).")
          .Method("GenerateCPDDocument", &WordDoc::GenerateCPDDocument, "templateName", "saveName",
                  Opt("connectionString"), Opt("protectDoc"))
          .Doc(
              "Makes a document from the template, fills the queued bookmarks and the CPD statement, protects and "
              "saves it; false on a failure, recorded in ErrNo and ErrDesc.")
          .Method("SetOptions", &WordDoc::SetOptions, "templateName")
          .Doc("Opens the word processor and a new document from the template (.docx or .dotx).")
          .Method("ClearOptions", &WordDoc::ClearOptions, "saveName", Opt("protectDoc"))
          .Doc(
              "Protects (0 revisions, 1 comments, 2 forms, 3 read only), saves as .docx and closes; false when "
              "saving failed (logged as \"Word Error: <number>\").")
          .Method("AddBookmarkField", &WordDoc::AddBookmarkField, "bookName", "bookValue")
          .Doc("Replaces the text of a bookmark (name in any letter case); false when the document has none.")
          .Method("ReturnAddress", &WordDoc::ReturnAddress, "LocationRef", "AddressDeliminator",
                  Opt("connectionString"))
          .Doc("A stored location as text, its lines joined by the delimiter; empty when there is none.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.WordDoc", WordDoc);

}  // namespace quillon
