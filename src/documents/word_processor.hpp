// Private header: the word processor WordDoc drives, as the object-model calls it makes.
//
// Each member stands for one call of the word processor's automation model (named in its
// comment); the numbers are that model's own enumeration values. CreateApplication() gives
// the in-process .docx engine (documents/docx_engine.cpp), which implements exactly these
// calls on the parts of a .docx or .dotx package.
//
// Model of the engine: the document is its main part's paragraphs and tables; a "line" is one
// paragraph outside a table or one table row (nothing is laid out, so a paragraph never wraps
// onto a second line). Text given to the engine is UTF-8; CR LF, CR and LF end a paragraph
// where text is inserted at the selection and are line breaks inside a bookmark or a cell;
// vertical tab (11) is a line break, tab a tab; other control characters are dropped and
// malformed UTF-8 becomes U+FFFD, so no saved run holds a raw control character.
//
// Contract: objects belong to the thread that made them. Every failure is a quillon::Error
// numbered err::kDocument (err::kInvalidCall for an argument outside what the call accepts)
// with a description that names the call and, for a package, the part at fault. Objects of a
// document fail cleanly (err::kDocument) once the document is closed by Quit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillon::documents {

inline constexpr int kUnitLine = 5;          // wdLine
inline constexpr int kAutoFitFixed = 0;      // wdAutoFitFixed
inline constexpr int kAutoFitContent = 1;    // wdAutoFitContent
inline constexpr int kAutoFitWindow = 2;     // wdAutoFitWindow
inline constexpr int kLastTableFormat = 42;  // wdTableFormatWeb3; 0 is wdTableFormatNone

// The flags of Table.AutoFormat after its format number.
struct AutoFormatFlags {
  bool borders = true;
  bool shading = true;
  bool font = true;
  bool color = true;
  bool headingRows = true;
  bool lastRow = false;
  bool firstColumn = true;
  bool lastColumn = false;
  bool autoFit = true;  // the columns follow the content, as AutoFitBehavior(kAutoFitContent)
};

class Table {
 public:
  virtual ~Table() = default;
  // Rows.Count; the cells of one row (Rows(row).Cells.Count).
  virtual int RowCount() const = 0;
  virtual int CellCount(int row) const = 0;
  // Table.AutoFitBehavior(behavior): kAutoFitFixed, kAutoFitContent or kAutoFitWindow.
  virtual void AutoFitBehavior(int behavior) = 0;
  // Table.AutoFormat(Format, flags...): format 0 to kLastTableFormat, each the document's own
  // table style, added to the saved styles.
  virtual void AutoFormat(int format, const AutoFormatFlags& flags) = 0;
  // Table.Cell(row, column).Range.Text, positions from 1 (column within the row's cells).
  virtual void SetCellText(int row, int column, std::string_view text) = 0;
  virtual std::string CellText(int row, int column) const = 0;
  // Table.Cell(row, column).Range.Bold = bold.
  virtual void SetCellBold(int row, int column, bool bold) = 0;
};

class Selection {
 public:
  virtual ~Selection() = default;
  // Selection.InsertParagraphBefore: a paragraph mark at the start of the selection, which
  // then spans the new paragraph too.
  virtual void InsertParagraphBefore() = 0;
  // Selection.MoveDown(Unit): collapses to the start of the line below the selection's last
  // line; on the document's last line it stays there. Only kUnitLine.
  virtual void MoveDown(int unit) = 0;
  // Selection.EndOf(Unit): collapses to the end of the line of the selection's end.
  virtual void EndOf(int unit) = 0;
  // Selection.InsertAfter(Text): the text goes at the end of the selection, which then spans
  // it (the paragraphs it touched).
  virtual void InsertAfter(std::string_view text) = 0;
  // Selection.ConvertToTable(Separator): each selected paragraph becomes a row, the separator
  // (one character) ending each cell. A table directly below another joins it; the (joined)
  // table is returned and selected. A table always has a paragraph after it.
  virtual std::shared_ptr<Table> ConvertToTable(std::string_view separator) = 0;
};

class Document {
 public:
  virtual ~Document() = default;
  // Bookmarks.Exists(name): names are compared without regard to letter case.
  virtual bool BookmarkExists(std::string_view name) const = 0;
  // Bookmarks.Item(name).Range.Text = text; the bookmark is kept around the new text.
  virtual void SetBookmarkText(std::string_view name, std::string_view text) = 0;
  virtual std::string BookmarkText(std::string_view name) const = 0;
  // Bookmarks.Item(name).Select.
  virtual void SelectBookmark(std::string_view name) = 0;
  // Document.Protect(Type): 0 revisions only, 1 comments only, 2 form fields only, 3 read
  // only; saved as enforced protection.
  virtual void Protect(int type) = 0;
  // Document.SaveAs(FileName): a .docx package (main document content type) at that path,
  // written to a temporary file beside it and renamed into place.
  virtual void SaveAs(const std::string& fileName) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // Application.Visible; the engine has no window, so this only records the value.
  virtual void SetVisible(bool visible) = 0;
  // Documents.Add(Template): a new document from a .docx or .dotx file, which is only read.
  virtual std::shared_ptr<Document> AddDocument(const std::string& templateName) = 0;
  // Application.Selection: the selection of the document added last.
  virtual Selection& CurrentSelection() = 0;
  // Application.Quit(SaveChanges): closes every document (saving is not offered: false only).
  virtual void Quit(bool saveChanges) = 0;
};

// A new application object ("Word.Application").
std::unique_ptr<Application> CreateApplication();

}  // namespace quillon::documents
