// The in-process .docx engine behind documents/word_processor.hpp, on pugixml.
//
// A document is the package's parts in memory with its main part parsed. The selection is a
// point (a paragraph and the child before which text goes, none for its end) or a span of
// blocks from `first` to `last` (paragraphs, or a table). Tables the engine makes are
// registered with what AutoFitBehavior and AutoFormat asked of them; their grids, widths,
// styles and header rows are written when the document is saved, so that joining tables and
// filling cells never has to redo them.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "core/raise.hpp"
#include "core/text.hpp"
#include "documents/docx_package.hpp"
#include "documents/word_processor.hpp"

namespace quillon::documents {
namespace {

// Turns a template package into a filled document by editing its main part as an XML tree and
// writing the result to another file. The application creates one DocState for a document; the
// document, selection and table handles share it, so a node changed through one handle is seen by
// the others. A typical path selects a bookmark, inserts delimited text, which leaves the new
// paragraphs selected, converts them to a table and formats it. SaveAs works on copies, so the
// state can be edited and saved again. Closing marks the state closed, and every handle checks
// that before it touches a node.
constexpr std::string_view kSource = "quillon.documents";
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kDocumentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr const char* kTemplateType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
constexpr const char* kStylesType = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";
constexpr const char* kSettingsType = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr const char* kOfficeDocumentRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kStylesRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kSettingsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr int kDefaultTextWidth = 9026;  // twips: A4 with margins of one inch

// Fail reports a document or state that cannot serve the call, BadArgument a value the caller
// passed. Neither returns, so code after them may rely on the condition they guarded.
[[noreturn]] void Fail(std::string description) { Raise(err::kDocument, std::move(description), kSource); }
[[noreturn]] void BadArgument(std::string description) { Raise(err::kInvalidCall, std::move(description), kSource); }

// Names are compared with their prefix, which is why Load insists that the prefix w is bound to
// the expected namespace. An empty handle has no element type, so it gives false and callers need
// no null test first.
bool Is(pugi::xml_node n, const char* name) {
  return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}
// A content control counts as a block. The search for what follows or precedes a new table
// therefore stops at one, and ConvertToTable refuses one inside its selection.
bool IsBlock(pugi::xml_node n) { return Is(n, "w:p") || Is(n, "w:tbl") || Is(n, "w:sdt"); }
// Markers have no text of their own. The code that clears a cell or a bookmark steps over them, so
// that the bookmarks they delimit can still be found by name afterwards.
bool IsMarker(pugi::xml_node n) { return Is(n, "w:bookmarkStart") || Is(n, "w:bookmarkEnd"); }

// The next node in document order below `root`.
pugi::xml_node NextInOrder(pugi::xml_node n, pugi::xml_node root) {
  // Children come first, then the next sibling, then the next sibling of the nearest ancestor that
  // has one. The climb stops at the root, so a walk over a cell does not run on into the following
  // cell.
  if (n.first_child()) return n.first_child();
  while (n && n != root) {
    if (n.next_sibling()) return n.next_sibling();
    n = n.parent();
  }
  return {};
}

// The search starts with the node itself, so a paragraph is its own w:p ancestor. The result is
// empty when no such element encloses the node.
pugi::xml_node AncestorNamed(pugi::xml_node n, const char* name) {
  for (; n; n = n.parent())
    if (Is(n, name)) return n;
  return {};
}

// The child of `container` that holds `n` (n itself when it is a child).
pugi::xml_node ChildHolding(pugi::xml_node container, pugi::xml_node n) {
  while (n && n.parent() != container) n = n.parent();
  // For a marker inside a hyperlink this gives the hyperlink, the node whose siblings are the
  // paragraph's content. It is empty when the climb passed the top of the tree without meeting the
  // container.
  return n;
}

// ---- text into runs ---------------------------------------------------------------------

// Appends `text` to the run as w:t, w:br and w:tab children. Line ends (CR LF, CR, LF) and
// vertical tab become w:br; other control characters are dropped, malformed UTF-8 U+FFFD.
void AppendRunText(pugi::xml_node run, std::string_view text) {
  // Ordinary characters collect here until a break or tab has to stand between them. The text
  // "a\tb" thus gives a w:t with a, a w:tab, and a w:t with b, in that order.
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    pugi::xml_node t = run.append_child("w:t");
    // Without this attribute a word processor may discard spaces at the ends of the text, and
    // words split over two runs would join.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(pending.c_str());
    pending.clear();
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = text::SequenceAt(text, i, &c);
    // A malformed sequence advances by one byte only, so a valid character right after the bad
    // byte is still read.
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    if (c == '\r' || c == '\n' || c == '\v') {
      flush();
      run.append_child("w:br");
      // The pair CR LF is one line end: the extra step skips the LF, which would otherwise give a
      // second break.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++n;
    } else if (c == '\t') {
      flush();
      run.append_child("w:tab");
    } else if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) {
      // The characters left out are ones XML 1.0 does not allow, and writing them would make the
      // part unreadable. Dropping NUL also matters because flush hands the text over as a C
      // string, which would end there.
      text::AppendUtf8(pending, c);
    }
    i += n;
  }
  flush();
}

// Pieces of `text` between paragraph ends (CR LF, CR or LF).
std::vector<std::string_view> SplitParagraphs(std::string_view text) {
  // The result has at least one piece, even for empty text, so InsertAfter may read the first
  // without a check. The text "a\r\nb\n" gives "a", "b" and "": a final line end leaves an empty
  // last piece, which InsertAfter looks for.
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// Run properties usable for a new run: a copy of `from` without the revision marks that only
// a paragraph mark's properties may hold.
void CopyRunProperties(pugi::xml_node run, pugi::xml_node from) {
  if (!from) return;
  // The properties must be the first child of a run, so the copy is put in front. It is a copy
  // because the same source serves several runs, and may belong to another document object, the
  // scratch tree.
  pugi::xml_node rPr = run.prepend_copy(from);
  rPr.set_name("w:rPr");
  for (const char* mark : {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange"})
    while (pugi::xml_node m = rPr.child(mark)) rPr.remove_child(m);
}

// The run properties text inserted before `before` in paragraph `p` takes: those of the run
// before it, else of the run after it, else of the paragraph mark.
pugi::xml_node PropertiesAt(pugi::xml_node p, pugi::xml_node before) {
  // The nearest run decides even when it has no properties: text placed after a plain run is
  // plain, and the search does not go on to a formatted run further back. With no insertion node
  // the search starts from the paragraph's last child.
  for (pugi::xml_node n = before ? before.previous_sibling() : p.last_child(); n; n = n.previous_sibling())
    if (Is(n, "w:r")) return n.child("w:rPr");
  for (pugi::xml_node n = before; n; n = n.next_sibling())
    if (Is(n, "w:r")) return n.child("w:rPr");
  return p.child("w:pPr").child("w:rPr");
}

// Inserts one run with the text before `before` (at the end when none) of `parent`.
void InsertTextRun(pugi::xml_node parent, pugi::xml_node before, std::string_view text, pugi::xml_node props) {
  // Empty text makes no run, so clearing a cell or a bookmark leaves no empty run behind.
  if (text.empty()) return;
  pugi::xml_node run = before ? parent.insert_child_before("w:r", before) : parent.append_child("w:r");
  CopyRunProperties(run, props);
  AppendRunText(run, text);
}

// The first child of a paragraph after its properties (none when it has no content).
pugi::xml_node ContentStart(pugi::xml_node p) {
  pugi::xml_node n = p.first_child();
  // This relies on the properties being the first child where they exist. Inserting in front of
  // the node returned here therefore keeps them first.
  if (Is(n, "w:pPr")) n = n.next_sibling();
  return n;
}

// A new empty paragraph before or after `p`, with a copy of its paragraph properties.
pugi::xml_node NewParagraphLike(pugi::xml_node p, bool before) {
  pugi::xml_node parent = p.parent();
  // The new paragraph is a direct neighbour of the old one under the same parent, so a selection
  // from one to the other can be walked by siblings.
  pugi::xml_node q = before ? parent.insert_child_before("w:p", p) : parent.insert_child_after("w:p", p);
  if (pugi::xml_node pPr = p.child("w:pPr")) {
    pugi::xml_node copy = q.append_copy(pPr);
    // A section break is stored in the properties of the section's last paragraph. Copied along,
    // it would start another section at the new paragraph.
    copy.remove_child("w:sectPr");
  }
  return q;
}

// The text of the nodes from `from` (excluded) up to `to` (excluded; the end of `root` when
// none), as the word processor's Range.Text gives it: "\r" ends a paragraph, "\v" is a line
// break, "\t" a tab.
std::string TextBetween(pugi::xml_node from, pugi::xml_node to, pugi::xml_node root) {
  std::string out;
  // A start inside a paragraph means that the next paragraph met closes this one. From a marker
  // after "Ab" read to one after "cd" in the next paragraph, the text is the rest of the first,
  // "\r", then "cd". A start outside a paragraph, such as a cell, gives no leading "\r".
  bool inParagraph = static_cast<bool>(AncestorNamed(from, "w:p"));
  for (pugi::xml_node n = NextInOrder(from, root); n && n != to; n = NextInOrder(n, root)) {
    if (n.type() == pugi::node_pcdata && Is(n.parent(), "w:t")) {
      out += n.value();
    } else if (Is(n, "w:br")) {
      out += '\v';
    } else if (Is(n, "w:tab") && Is(n.parent(), "w:r")) {
      out += '\t';
    } else if (Is(n, "w:p")) {
      if (inParagraph) out += '\r';
      inParagraph = true;
    }
  }
  return out;
}

// ---- table formats ----------------------------------------------------------------------

enum class Borders { None, Horizontal, Grid, Outer, Columns };
// The pointers refer to string literals, which live as long as the program, so a Look may be
// copied and returned freely.
struct Look {
  const char* family;
  Borders borders;
  const char* headFill;  // nullptr: none
  bool headWhite;        // white heading text
  const char* bandFill;  // nullptr: no banded rows
};

// The look of each table format number; 0 is the plain table.
Look LookOf(int format) {
  static const char* kLight[] = {"D9E2F3", "E2EFD9", "FBE4D5", "EDEDED", "FFF2CC", "DEEAF6", "E7E6E6", "D0CECE"};
  static const char* kDark[] = {"1F4E79", "385623", "833C0B", "404040", "7F6000", "2E74B5", "C00000", "7030A0"};
  struct Family {
    int first, last;
    const char* name;
    Borders borders;
    int fill;  // 0 none, 1 light, 2 dark
    bool band;
  };
  static const Family kFamilies[] = {
      {1, 3, "Simple", Borders::Horizontal, 0, false},  {4, 7, "Classic", Borders::Grid, 1, false},
      {8, 10, "Colorful", Borders::Grid, 2, true},      {11, 15, "Columns", Borders::Columns, 1, false},
      {16, 23, "Grid", Borders::Grid, 0, false},        {24, 31, "List", Borders::Horizontal, 1, true},
      {32, 34, "3D effects", Borders::Outer, 2, false}, {35, 42, "Contemporary", Borders::Grid, 2, true},
  };
  if (format == 0) return {"None", Borders::None, nullptr, false, nullptr};
  for (const Family& f : kFamilies) {
    if (format < f.first || format > f.last) continue;
    // The position within the family picks the colour. Format 26 is the third of the family that
    // begins at 24, so k is 2 and its heading fill is the third light one.
    const int k = (format - f.first) % 8;
    const char* head = f.fill == 1 ? kLight[k] : f.fill == 2 ? kDark[k] : nullptr;
    // White heading text goes with the dark fills. Rows are banded with the light fill of the same
    // position: format 36 has k 1, a heading in the second dark colour and bands in the second
    // light one.
    return {f.name, f.borders, head, f.fill == 2, f.band ? kLight[k] : nullptr};
  }
  return {"None", Borders::None, nullptr, false, nullptr};
}

void AddBorder(pugi::xml_node borders, const char* side) {
  pugi::xml_node b = borders.append_child(side);
  b.append_attribute("w:val") = "single";
  // Border widths count eighths of a point, so 4 is a line of half a point.
  b.append_attribute("w:sz") = "4";
  b.append_attribute("w:space") = "0";
  b.append_attribute("w:color") = "auto";
}

void AddFill(pugi::xml_node tcPr, const char* fill) {
  pugi::xml_node shd = tcPr.append_child("w:shd");
  shd.append_attribute("w:val") = "clear";
  shd.append_attribute("w:color") = "auto";
  shd.append_attribute("w:fill") = fill;
}

// The table style of a format with the parts its flags keep, appended to <w:styles>.
void AppendTableStyle(pugi::xml_node styles, const std::string& id, int format, const AutoFormatFlags& f) {
  // The style holds what the format can show; which of its conditional parts apply to a table is
  // decided by the w:tblLook that LayOut writes. Tables that differ only in heading row or first
  // column can therefore share one style.
  const Look look = LookOf(format);
  pugi::xml_node s = styles.append_child("w:style");
  s.append_attribute("w:type") = "table";
  s.append_attribute("w:customStyle") = "1";
  s.append_attribute("w:styleId") = id.c_str();
  s.append_child("w:name").append_attribute("w:val") =
      ("Quillon " + std::string(look.family) + " " + std::to_string(format)).c_str();
  pugi::xml_node spacing = s.append_child("w:pPr").append_child("w:spacing");
  spacing.append_attribute("w:before") = "0";
  spacing.append_attribute("w:after") = "0";
  pugi::xml_node tblPr = s.append_child("w:tblPr");
  if (f.borders && look.borders != Borders::None) {
    pugi::xml_node b = tblPr.append_child("w:tblBorders");
    // The outline has left and right sides except for the horizontal look, which has just top,
    // bottom and the lines between rows. The sides are added in the order the schema requires:
    // top, left, bottom, right, then the inner ones.
    const bool box = look.borders != Borders::Horizontal;
    AddBorder(b, "w:top");
    if (box) AddBorder(b, "w:left");
    AddBorder(b, "w:bottom");
    if (box) AddBorder(b, "w:right");
    if (look.borders == Borders::Grid || look.borders == Borders::Horizontal) AddBorder(b, "w:insideH");
    if (look.borders == Borders::Grid || look.borders == Borders::Columns) AddBorder(b, "w:insideV");
  }
  pugi::xml_node mar = tblPr.append_child("w:tblCellMar");
  for (const char* side : {"w:left", "w:right"}) {
    pugi::xml_node m = mar.append_child(side);
    m.append_attribute("w:w") = "108";
    m.append_attribute("w:type") = "dxa";
  }
  // The plain table ends here with its spacing and cell margins, and gets no bold or filled parts.
  if (format == 0) return;
  // Writes the formatting of one part of the table, such as its first row. The font, colour and
  // shading flags each remove their own aspect, so a heading can stay bold while losing its fill.
  auto conditional = [&](const char* type, bool bold, const char* fill, bool white) {
    pugi::xml_node c = s.append_child("w:tblStylePr");
    c.append_attribute("w:type") = type;
    pugi::xml_node rPr = c.append_child("w:rPr");
    if (bold && f.font) rPr.append_child("w:b");
    if (white && f.color) rPr.append_child("w:color").append_attribute("w:val") = "FFFFFF";
    if (fill && f.shading) AddFill(c.append_child("w:tcPr"), fill);
  };
  conditional("firstRow", true, look.headFill, look.headWhite);
  conditional("lastRow", true, nullptr, false);
  conditional("firstCol", true, nullptr, false);
  conditional("lastCol", true, nullptr, false);
  if (look.bandFill) conditional("band1Horz", false, look.bandFill, false);
}

// ---- the document -----------------------------------------------------------------------

struct TableInfo {
  // The defaults describe a table that was converted but not yet formatted: fixed columns of equal
  // width and no style. LayOut turns them into markup at save time.
  int autofit = kAutoFitFixed;
  std::optional<std::string> style;
  AutoFormatFlags flags;
};

// A position inside a paragraph that survives edits elsewhere, since it names nodes and not
// offsets. Removing either node makes it unusable.
struct Point {
  pugi::xml_node para;
  pugi::xml_node before;  // none: the end of the paragraph
};

// Everything the handles share. It is held by shared_ptr, so a table or document handle kept after
// the application closes the document still finds the open flag and can refuse its calls.
struct DocState {
  bool open = true;
  std::vector<Part> parts;
  std::string templatePath;
  std::string mainName;
  pugi::xml_document main;
  pugi::xml_node body;
  pugi::xml_document scratch;                                    // holds run properties while their run is removed
  std::unordered_map<pugi::xml_node_struct*, TableInfo> tables;  // the engine's own tables
  // From a style's identifier to the format and flags it is built from. SaveAs writes these into
  // the styles part, whether or not a table still uses them.
  std::map<std::string, std::pair<int, AutoFormatFlags>> styles;
  // Negative until Protect is called; SaveAs then leaves the protection settings of the template
  // as they are.
  int protection = -1;
  // The selection: collapsed at `point`, or the blocks `first` to `last`.
  bool collapsed = true;
  // This is read while the selection is collapsed and the two blocks below while it is not, so
  // code that changes the selection has to set the flag along with them.
  Point point;
  pugi::xml_node first, last;

  void CheckOpen(std::string_view call) const {
    if (!open) Fail(std::string(call) + ": the document is closed");
  }
  // The pointer leads into the vector and is good until a part is added or the list is cleared. A
  // missing part gives null.
  Part* Find(const std::string& name) {
    for (Part& p : parts)
      if (p.name == name) return &p;
    return nullptr;
  }
  // Removes a node, forgetting the tables inside it.
  void Remove(pugi::xml_node n) {
    // The table records are keyed by node address, and the parser's allocator may hand the address
    // to a new node after removal. They are erased first, while the subtree can still be walked; a
    // stale entry could attach itself to an unrelated table.
    for (pugi::xml_node t = n; t; t = NextInOrder(t, n))
      if (Is(t, "w:tbl")) tables.erase(t.internal_object());
    n.parent().remove_child(n);
  }
  int TextWidth() const {
    // Only the section properties that end the body are read. Missing elements read as 0, which
    // gives a width of 0 and so the default; a page of 11906 with margins of 1440 gives 11906 -
    // 1440 - 1440 = 9026.
    pugi::xml_node sect = body.child("w:sectPr");
    const int page = sect.child("w:pgSz").attribute("w:w").as_int(0);
    const int left = sect.child("w:pgMar").attribute("w:left").as_int(0);
    const int right = sect.child("w:pgMar").attribute("w:right").as_int(0);
    const int width = page - left - right;
    return width > 1000 ? width : kDefaultTextWidth;
  }
};

// Names are matched without regard to case, and the first match in document order wins.
pugi::xml_node FindBookmarkStart(const DocState& s, std::string_view name) {
  for (pugi::xml_node n = s.body; n; n = NextInOrder(n, s.body))
    if (Is(n, "w:bookmarkStart") && text::IEquals(n.attribute("w:name").value(), name)) return n;
  return {};
}

pugi::xml_node FindBookmarkEnd(const DocState& s, pugi::xml_node start) {
  // The two markers are tied by their id, not by the name, which stands on the start alone. The
  // search runs forward from the start and gives an empty node when no end follows.
  const std::string_view id = start.attribute("w:id").value();
  for (pugi::xml_node n = NextInOrder(start, s.body); n; n = NextInOrder(n, s.body))
    if (Is(n, "w:bookmarkEnd") && id == n.attribute("w:id").value()) return n;
  return {};
}

// Moves a bookmark marker that stands between blocks into the paragraph next to it: a start
// to the beginning of the following paragraph, an end to the end of the preceding one.
void PlaceInParagraph(pugi::xml_node marker, bool start, pugi::xml_node body) {
  // A marker already in a paragraph stays put. Editing and selecting need both markers inside
  // paragraphs, because runs can be inserted only there.
  if (AncestorNamed(marker, "w:p")) return;
  pugi::xml_node p;
  if (start) {
    // The search goes into what follows, so a start in front of a table lands in the first
    // paragraph of its first cell. If no paragraph follows, the marker is left where it was, and
    // callers check for that.
    for (pugi::xml_node n = NextInOrder(marker, body); n && !p; n = NextInOrder(n, body))
      if (Is(n, "w:p")) p = n;
    if (!p) return;
    pugi::xml_node at = ContentStart(p);
    if (at)
      p.insert_move_before(marker, at);
    else
      p.append_move(marker);
  } else {
    // Only siblings are looked at, so unlike a start, an end does not descend into a table: it
    // passes over it to an earlier paragraph at the same level.
    for (pugi::xml_node n = marker.previous_sibling(); n && !p; n = n.previous_sibling())
      p = Is(n, "w:p") ? n : pugi::xml_node();
    if (p) p.append_move(marker);
  }
}

// A handle on one table in the live tree. It stays usable when later conversions join rows to this
// table, since the node is kept; once the node has been removed its calls fail through Info.
class TableImpl : public Table {
 public:
  TableImpl(std::shared_ptr<DocState> s, pugi::xml_node tbl) : s_(std::move(s)), tbl_(tbl) {}

  int RowCount() const override { return static_cast<int>(Rows().size()); }
  int CellCount(int row) const override { return static_cast<int>(Cells(Row(row, "Rows")).size()); }

  void AutoFitBehavior(int behavior) override {
    // Called first for its checks alone, so a closed document or a vanished table is reported
    // before a wrong argument.
    Info("AutoFitBehavior");
    if (behavior < kAutoFitFixed || behavior > kAutoFitWindow)
      BadArgument("AutoFitBehavior: " + std::to_string(behavior) + " is not 0 (fixed), 1 (content) or 2 (window)");
    Info("AutoFitBehavior").autofit = behavior;
  }

  void AutoFormat(int format, const AutoFormatFlags& flags) override {
    TableInfo& info = Info("AutoFormat");
    if (format < 0 || format > kLastTableFormat)
      BadArgument("AutoFormat: " + std::to_string(format) + " is not a table format (0 to " +
                  std::to_string(kLastTableFormat) + ")");
    // The identifier carries whatever changes the style's content. Format 5 with all four aspects
    // is "QuillonTable5"; with borders and font only it is "QuillonTable5-BF". Equal requests thus
    // meet in one style, and different ones do not overwrite each other.
    std::string id = "QuillonTable" + std::to_string(format);
    if (!(flags.borders && flags.shading && flags.font && flags.color))
      id += std::string("-") + (flags.borders ? "B" : "") + (flags.shading ? "S" : "") + (flags.font ? "F" : "") +
            (flags.color ? "C" : "");
    s_->styles.emplace(id, std::make_pair(format, flags));
    // The table keeps the style's identifier and its own flags: heading row, last row and the
    // outer columns belong to the table and not to the shared style.
    info.style = id;
    info.flags = flags;
    // The flag can only switch to fitting the content. When it is off, an earlier AutoFitBehavior
    // choice stands.
    if (flags.autoFit) info.autofit = kAutoFitContent;
  }

  void SetCellText(int row, int column, std::string_view text) override {
    pugi::xml_node tc = Cell(row, column, "Cell.Range.Text");
    pugi::xml_node p = tc.child("w:p");
    if (!p) p = tc.append_child("w:p");
    // The formatting is copied aside before the runs are removed, since the node it comes from
    // goes with them. The new text then looks like the text it replaces.
    pugi::xml_node props = s_->scratch.append_copy(PropertiesAt(p, ContentStart(p)));
    // The cell is brought down to its first paragraph, which keeps its paragraph properties.
    // Tables nested in the cell go through Remove so that their records go too, and the next
    // sibling is read before its predecessor is destroyed.
    for (pugi::xml_node n = p.next_sibling(); n;) {
      pugi::xml_node next = n.next_sibling();
      if (IsBlock(n)) s_->Remove(n);
      n = next;
    }
    for (pugi::xml_node n = ContentStart(p); n;) {
      pugi::xml_node next = n.next_sibling();
      if (!IsMarker(n)) p.remove_child(n);
      n = next;
    }
    // The whole text becomes one run in one paragraph, so line ends in it turn into line breaks,
    // unlike in InsertAfter, where they start new paragraphs.
    InsertTextRun(p, {}, text, props);
    s_->scratch.remove_child(props);
  }

  std::string CellText(int row, int column) const override {
    pugi::xml_node tc = Cell(row, column, "Cell.Range.Text");
    // The cell is both the start and the limit of the walk. Its paragraphs are joined by "\r" with
    // none after the last.
    return TextBetween(tc, {}, tc);
  }

  void SetCellBold(int row, int column, bool bold) override {
    pugi::xml_node tc = Cell(row, column, "Cell.Range.Bold");
    auto mark = [bold](pugi::xml_node rPr) {
      // Removing the element first keeps a second call from adding a duplicate.
      rPr.remove_child("w:b");
      if (!bold) return;
      // The order of run properties is fixed: style, fonts, then bold. The element goes after the
      // later of the first two that is present, or to the front when there is neither.
      pugi::xml_node after = rPr.child("w:rFonts") ? rPr.child("w:rFonts") : rPr.child("w:rStyle");
      if (after)
        rPr.insert_child_after("w:b", after);
      else
        rPr.prepend_child("w:b");
    };
    for (pugi::xml_node n = tc; n; n = NextInOrder(n, tc)) {
      if (Is(n, "w:r")) {
        pugi::xml_node rPr = n.child("w:rPr") ? n.child("w:rPr") : n.prepend_child("w:rPr");
        mark(rPr);
      } else if (Is(n, "w:p")) {
        // The paragraph mark is marked as well. An empty cell has no run, and PropertiesAt falls
        // back on the mark, so text set later takes the same weight.
        pugi::xml_node pPr = n.child("w:pPr") ? n.child("w:pPr") : n.prepend_child("w:pPr");
        mark(pPr.child("w:rPr") ? pPr.child("w:rPr") : pPr.append_child("w:rPr"));
      }
    }
  }

 private:
  // The gate for every call on a table: it checks that the document is open and that the table is
  // still registered. The registry lookup uses just the node's address, so it does not read a node
  // that may be gone.
  TableInfo& Info(std::string_view call) const {
    s_->CheckOpen(call);
    auto it = s_->tables.find(tbl_.internal_object());
    if (it == s_->tables.end()) Fail(std::string(call) + ": the table is no longer in the document");
    return it->second;
  }
  std::vector<pugi::xml_node> Rows() const {
    Info("Rows");
    std::vector<pugi::xml_node> rows;
    // Direct children only, so the rows of a table nested in a cell are not counted.
    for (pugi::xml_node r : tbl_.children("w:tr")) rows.push_back(r);
    return rows;
  }
  static std::vector<pugi::xml_node> Cells(pugi::xml_node tr) {
    std::vector<pugi::xml_node> cells;
    for (pugi::xml_node c : tr.children("w:tc")) cells.push_back(c);
    return cells;
  }
  pugi::xml_node Row(int row, std::string_view call) const {
    const auto rows = Rows();
    // Rows and cells are numbered from 1 for callers. The check before the subtraction makes the
    // index valid, and an empty table rejects every number.
    if (row < 1 || row > static_cast<int>(rows.size()))
      BadArgument(std::string(call) + ": row " + std::to_string(row) + " is not in the table (" +
                  std::to_string(rows.size()) + " rows)");
    return rows[static_cast<size_t>(row - 1)];
  }
  pugi::xml_node Cell(int row, int column, std::string_view call) const {
    // The column is a position among the row's own cells, not a grid column, so rows of different
    // length have different upper limits.
    const auto cells = Cells(Row(row, call));
    if (column < 1 || column > static_cast<int>(cells.size()))
      BadArgument(std::string(call) + ": row " + std::to_string(row) + " has no cell " + std::to_string(column) + " (" +
                  std::to_string(cells.size()) + " cells)");
    return cells[static_cast<size_t>(column - 1)];
  }

  std::shared_ptr<DocState> s_;
  pugi::xml_node tbl_;
};

// Moves and edits the one selection kept in the state. Nodes are passed on as handles, so text
// inserted here can be converted to a table at once without being looked up again.
class SelectionImpl : public Selection {
 public:
  explicit SelectionImpl(std::shared_ptr<DocState> s) : s_(std::move(s)) {}

  void InsertParagraphBefore() override {
    DocState& s = State("InsertParagraphBefore");
    // For a span the split happens at the start of its first paragraph, so nothing moves and the
    // new paragraph is empty.
    Point at = s.collapsed ? s.point : Point{s.first, ContentStart(s.first)};
    if (Is(at.para, "w:tbl")) {  // a selected table: the paragraph goes before it
      pugi::xml_node q = at.para.parent().insert_child_before("w:p", at.para);
      s.first = q;
      return;
    }
    // Splitting puts the new paragraph first and leaves the original node with the later text.
    // With the point between "AB" and "CD", the new paragraph gets "AB" and the old one keeps
    // "CD".
    pugi::xml_node q = NewParagraphLike(at.para, true);
    // The paragraph mark goes at the point: what stands before it moves up with the new mark.
    for (pugi::xml_node n = ContentStart(at.para); n && n != at.before;) {
      pugi::xml_node next = n.next_sibling();
      q.append_move(n);
      n = next;
    }
    // From a point, the selection becomes the new paragraph alone; from a span it grows upward to
    // include it, because the last block stays unchanged.
    if (s.collapsed) s.last = q;
    s.first = q;
    s.collapsed = false;
  }

  void MoveDown(int unit) override {
    DocState& s = State("MoveDown");
    CheckUnit("MoveDown", unit);
    // A line here is a block or a table row, as no page layout exists to tell where text wraps.
    // From a selected table the move goes to the block below the table, not to its second row.
    pugi::xml_node from = s.collapsed ? s.point.para : s.last;
    pugi::xml_node line = NextLine(from);
    if (line) {
      Collapse(line, ContentStart(line));
    } else {
      // With nothing below, the point goes to the end of the last paragraph of where the selection
      // already is.
      pugi::xml_node p = LastParagraph(from);
      Collapse(p, {});
    }
  }

  void EndOf(int unit) override {
    DocState& s = State("EndOf");
    CheckUnit("EndOf", unit);
    Collapse(LastParagraph(s.collapsed ? s.point.para : s.last), {});
  }

  void InsertAfter(std::string_view text) override {
    DocState& s = State("InsertAfter");
    // From a point, text goes in at the point; from a span, it goes to the end of the last
    // paragraph and the selection keeps its first block.
    Point at = s.point;
    pugi::xml_node first = s.point.para;
    if (!s.collapsed) {
      if (!Is(s.last, "w:p"))
        Fail("InsertAfter: the selection ends in a table; move the insertion point below it first");
      at = {s.last, {}};
      first = s.first;
    }
    const auto pieces = SplitParagraphs(text);
    pugi::xml_node props = s.scratch.append_copy(PropertiesAt(at.para, at.before));
    pugi::xml_node previous;
    InsertTextRun(at.para, at.before, pieces[0], props);
    // Each further piece opens a paragraph after the current one and takes along what stood behind
    // the point. Inserting "X\rY" between "one" and "two" gives "oneX" and "Ytwo".
    for (size_t k = 1; k < pieces.size(); ++k) {
      pugi::xml_node q = NewParagraphLike(at.para, false);
      for (pugi::xml_node n = at.before; n;) {
        pugi::xml_node next = n.next_sibling();
        q.append_move(n);
        n = next;
      }
      previous = at.para;
      // The moved text is now this paragraph's content, so its start is the place right before
      // that text. The next piece goes there, and a further split carries the same text on again.
      at = {q, ContentStart(q)};
      InsertTextRun(at.para, at.before, pieces[k], props);
    }
    s.scratch.remove_child(props);
    // Empty text changes neither the document nor the selection.
    if (text.empty()) return;
    s.collapsed = false;
    s.first = first;
    // A text that ends with a line end leaves an empty or leftover paragraph behind it, which is
    // not selected. After "a\rb\r" the selection covers a and b, so a conversion makes two rows
    // and not three.
    s.last = (pieces.size() > 1 && pieces.back().empty()) ? previous : at.para;
    s.point = at;
  }

  std::shared_ptr<Table> ConvertToTable(std::string_view separator) override {
    DocState& s = State("ConvertToTable");
    if (separator.empty() || text::Length(separator) != 1)
      BadArgument("ConvertToTable: the separator must be one character");
    std::vector<pugi::xml_node> paras;
    if (s.collapsed) {
      paras.push_back(s.point.para);
    } else {
      // The walk follows siblings, so both ends need the same parent; running out before the last
      // block shows they do not. Markers between the paragraphs are passed over and stay in the
      // body.
      for (pugi::xml_node n = s.first;; n = n.next_sibling()) {
        if (!n) Fail("ConvertToTable: the selection does not lie within one story");
        if (Is(n, "w:tbl") || Is(n, "w:sdt")) Fail("ConvertToTable: the selection holds a table or content control");
        if (Is(n, "w:p")) paras.push_back(n);
        if (n == s.last) break;
      }
    }
    pugi::xml_node parent = paras.front().parent();
    // This and the other refusals come before the first change, so a failed conversion leaves the
    // document as it was.
    if (!Is(parent, "w:body")) Fail("ConvertToTable: the selection is inside a table or content control");
    // The paragraphs are about to be removed, and a section break held in one of them would
    // disappear with it.
    for (pugi::xml_node p : paras)
      if (p.child("w:pPr").child("w:sectPr")) Fail("ConvertToTable: the selection holds a section break");

    // The properties and the grid are created empty but in their required places, ahead of the
    // rows. LayOut fills them in when the document is saved.
    pugi::xml_node tbl = parent.insert_child_before("w:tbl", paras.front());
    tbl.append_child("w:tblPr");
    tbl.append_child("w:tblGrid");
    for (pugi::xml_node p : paras) AppendRow(tbl, p, separator);
    // This paragraph is created while the last source paragraph still exists, as its position and
    // properties come from there. The source paragraphs are removed only after their content has
    // been copied into rows.
    pugi::xml_node after = NewParagraphLike(paras.back(), false);
    for (pugi::xml_node p : paras) s.Remove(p);
    // A table always has a paragraph after it; keep the one made only where none follows.
    pugi::xml_node next = after.next_sibling();
    while (next && !IsBlock(next) && !Is(next, "w:sectPr")) next = next.next_sibling();
    // It is kept when the table would end the document, which also gives MoveDown a place below
    // the table. Text put there and converted in turn lands directly below the table and is joined
    // to it by the following step.
    if (next && IsBlock(next) && ContentStart(after) == pugi::xml_node()) s.Remove(after);

    pugi::xml_node previous = tbl.previous_sibling();
    while (previous && !IsBlock(previous) && IsMarker(previous)) previous = previous.previous_sibling();
    // Tables that touch are joined only if the upper one is the engine's own; a table of the
    // template is left alone. The moved rows come under the settings already recorded for the
    // upper table, and handles to it then see them too.
    if (Is(previous, "w:tbl") && s.tables.count(previous.internal_object())) {
      while (pugi::xml_node tr = tbl.child("w:tr")) previous.append_move(tr);
      // The new table is not registered yet at this point, so it can be removed without passing
      // through Remove.
      parent.remove_child(tbl);
      tbl = previous;
    } else {
      s.tables.emplace(tbl.internal_object(), TableInfo{});
    }
    s.collapsed = false;
    // The whole table is now the selection. InsertParagraphBefore puts a paragraph above it,
    // MoveDown leaves it, and InsertAfter refuses until the point has moved.
    s.first = s.last = tbl;
    return std::make_shared<TableImpl>(s_, tbl);
  }

 private:
  DocState& State(std::string_view call) {
    s_->CheckOpen(call);
    return *s_;
  }
  static void CheckUnit(std::string_view call, int unit) {
    if (unit != kUnitLine) BadArgument(std::string(call) + ": unit " + std::to_string(unit) + " is not 5 (line)");
  }
  // The span is cleared along with setting the point, so no handle to a block that may later be
  // removed stays behind.
  void Collapse(pugi::xml_node p, pugi::xml_node before) {
    s_->collapsed = true;
    s_->point = {p, before};
    s_->first = s_->last = pugi::xml_node();
  }

  static pugi::xml_node FirstParagraph(pugi::xml_node n) {
    for (pugi::xml_node t = n; t; t = NextInOrder(t, n))
      if (Is(t, "w:p")) return t;
    return {};
  }
  static pugi::xml_node LastParagraph(pugi::xml_node n) {
    // A paragraph is its own answer. For a table the walk keeps the last paragraph met, which is
    // the last one in its last cell, and an empty result means that the block holds none.
    pugi::xml_node found = Is(n, "w:p") ? n : pugi::xml_node();
    for (pugi::xml_node t = n; t && !Is(n, "w:p"); t = NextInOrder(t, n))
      if (Is(t, "w:p")) found = t;
    return found;
  }
  // The first paragraph of the line below the block or row `n`, or none at the end.
  static pugi::xml_node NextLine(pugi::xml_node n) {
    if (Is(n, "w:p")) {
      // Inside a table the row is the line, so a move from one cell goes to the row below and not
      // to the next paragraph of the cell.
      if (pugi::xml_node tr = AncestorNamed(n, "w:tr")) n = tr;
    }
    if (Is(n, "w:tr")) {
      for (pugi::xml_node r = n.next_sibling(); r; r = r.next_sibling())
        if (Is(r, "w:tr")) return FirstParagraph(r);
      // After the last row the search goes on from the table itself, among the blocks that follow
      // it.
      n = n.parent();
    }
    // Climbing lets a move leave a content control or a nested table: when nothing follows at one
    // level, the blocks after the enclosing element are tried, up to the body.
    for (; n && !Is(n, "w:body"); n = n.parent()) {
      for (pugi::xml_node b = n.next_sibling(); b; b = b.next_sibling())
        if (IsBlock(b))
          if (pugi::xml_node p = FirstParagraph(b)) return p;
    }
    return {};
  }

  // Builds one row from one paragraph, cutting at the separator. With "|" the text "a||b" gives
  // three cells, the middle one empty, and "a|" gives two. The source is only read, and rows may
  // come out with different numbers of cells, which LayOut evens out.
  static void AppendRow(pugi::xml_node tbl, pugi::xml_node p, std::string_view sep) {
    pugi::xml_node tr = tbl.append_child("w:tr");
    pugi::xml_node pPr = p.child("w:pPr");
    pugi::xml_node cell, run;
    // A cell gets its properties element and a paragraph even when it stays empty: a cell without
    // a paragraph is invalid, and LayOut expects the properties to be there.
    auto newCell = [&] {
      pugi::xml_node tc = tr.append_child("w:tc");
      tc.append_child("w:tcPr");
      cell = tc.append_child("w:p");
      if (pPr) cell.append_copy(pPr);
      run = pugi::xml_node();
    };
    newCell();
    for (pugi::xml_node c = ContentStart(p); c; c = c.next_sibling()) {
      if (!Is(c, "w:r")) {
        // Content outside runs, such as a marker or a hyperlink, is copied whole into the current
        // cell and is not searched for separators. Clearing the run makes later text start a new
        // one after it, which keeps the order.
        cell.append_copy(c);
        run = pugi::xml_node();
        continue;
      }
      pugi::xml_node rPr = c.child("w:rPr");
      // A run is made only when there is content for it, so a separator at the edge of a run
      // leaves no empty run. Each one takes the source run's properties, and formatting carries
      // over into every cell the run is cut into.
      auto ensureRun = [&] {
        if (run) return;
        run = cell.append_child("w:r");
        if (rPr) run.append_copy(rPr);
      };
      for (pugi::xml_node rc = c.first_child(); rc; rc = rc.next_sibling()) {
        if (Is(rc, "w:rPr")) continue;
        if (!Is(rc, "w:t")) {
          ensureRun();
          run.append_copy(rc);
          continue;
        }
        std::string_view t = rc.text().get();
        // With "a|b" the first pass finds the separator at 1, writes a and opens a cell; the
        // second starts at 2, finds none, writes b and ends without opening another.
        for (size_t k = 0;;) {
          const size_t at = t.find(sep, k);
          std::string_view piece = t.substr(k, at == std::string_view::npos ? std::string_view::npos : at - k);
          if (!piece.empty()) {
            ensureRun();
            pugi::xml_node wt = run.append_child("w:t");
            wt.append_attribute("xml:space") = "preserve";
            wt.text().set(std::string(piece).c_str());
          }
          if (at == std::string_view::npos) break;
          newCell();
          // The step is the separator's length in bytes, since one character may take several
          // bytes in UTF-8.
          k = at + sep.size();
        }
      }
      run = pugi::xml_node();
    }
  }

  std::shared_ptr<DocState> s_;
};

// ---- loading and saving -----------------------------------------------------------------

pugi::xml_document ParsePart(const Part& part, const std::string& file) {
  pugi::xml_document doc;
  // Text made of white space alone is dropped by default. The flag for single white-space text
  // keeps it when it is an element's only content, so a w:t that holds one space does not lose it.
  // The buffer is copied, and the part's data stays as it was.
  const pugi::xml_parse_result r = doc.load_buffer(
      part.data.data(), part.data.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single,
      pugi::encoding_auto);
  if (!r)
    Fail("The template " + file + ": part " + part.name + " is not well-formed XML (" + r.description() + " at byte " +
         std::to_string(r.offset) + ")");
  return doc;
}

std::string Serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw output adds no indentation or line ends, so no white space appears that the tree does not
  // hold.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void EnsureDeclaration(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.first_child();
  if (decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
  // The attributes are rebuilt because a template may have declared another encoding, while
  // Serialize writes UTF-8.
  decl.remove_attributes();
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
}

// "word/_rels/document.xml.rels" for "word/document.xml".
std::string RelsNameOf(const std::string& partName) {
  // A name without a folder works as well: "document.xml" gives "_rels/document.xml.rels".
  const size_t slash = partName.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : partName.substr(0, slash + 1);
  return dir + "_rels/" + partName.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
}

// A relationship target of the main part as a part name.
std::string ResolveTarget(const std::string& from, std::string target) {
  // A leading slash means the package root, and part names are kept without it. Other targets are
  // relative to the folder of the part they come from: "styles.xml" from "word/document.xml" is
  // "word/styles.xml", and "../a.xml" is "a.xml".
  if (!target.empty() && target.front() == '/') return target.substr(1);
  const size_t slash = from.rfind('/');
  std::filesystem::path p = std::filesystem::path(slash == std::string::npos ? "" : from.substr(0, slash)) / target;
  return p.lexically_normal().generic_string();
}

class DocumentImpl : public Document {
 public:
  explicit DocumentImpl(std::shared_ptr<DocState> s) : s_(std::move(s)) {}

  static std::shared_ptr<DocState> Load(const std::string& file) {
    auto s = std::make_shared<DocState>();
    s->parts = ReadPackage(file);
    Part* types = s->Find("[Content_Types].xml");
    if (!types) Fail("The template " + file + " has no [Content_Types].xml part; it is no .docx or .dotx package");
    Part* rootRels = s->Find("_rels/.rels");
    if (!rootRels) Fail("The template " + file + " has no _rels/.rels part; its main document cannot be found");
    pugi::xml_document rels = ParsePart(*rootRels, file);
    // The main part is found by its relationship and not by a fixed name, since a package may
    // place it anywhere.
    for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
      if (std::string_view(r.attribute("Type").value()) == kOfficeDocumentRel)
        s->mainName = ResolveTarget("", r.attribute("Target").value());
    if (s->mainName.empty()) Fail("The template " + file + " names no main document in _rels/.rels");
    Part* main = s->Find(s->mainName);
    if (!main)
      Fail("The template " + file + " has no part " + s->mainName + ", which _rels/.rels names as its main document");

    pugi::xml_document typesXml = ParsePart(*types, file);
    std::string mainType;
    // The package lists part names with a leading slash; passing them through ResolveTarget brings
    // them into the form used for comparison.
    for (pugi::xml_node o : typesXml.child("Types").children("Override"))
      if (ResolveTarget("", o.attribute("PartName").value()) == s->mainName)
        mainType = o.attribute("ContentType").value();
    if (mainType != kDocumentType && mainType != kTemplateType)
      Fail("The template " + file + ": part " + s->mainName + " has the content type \"" + mainType +
           "\", which is not a word-processing document or template");

    s->main = ParsePart(*main, file);
    pugi::xml_node root = s->main.document_element();
    // Both the prefix and the namespace are checked, because all later lookups compare literal
    // names that begin with w.
    if (!Is(root, "w:document") || std::string_view(root.attribute("xmlns:w").value()) != kWordNs)
      Fail("The template " + file + ": part " + s->mainName +
           " is not a WordprocessingML document (root w:document in the transitional namespace)");
    // The node is taken after the parsed tree has reached its final place in the state, and it
    // remains the root of later searches.
    s->body = root.child("w:body");
    if (!s->body) Fail("The template " + file + ": part " + s->mainName + " has no w:body");
    s->templatePath = file;
    // The selection starts at the beginning of the first paragraph that is a direct child of the
    // body. A body without one gets an empty paragraph in front, so the point has a paragraph from
    // the start.
    s->point = {s->body.child("w:p"), ContentStart(s->body.child("w:p"))};
    if (!s->point.para) s->point = {s->body.prepend_child("w:p"), {}};
    return s;
  }

  bool BookmarkExists(std::string_view name) const override {
    s_->CheckOpen("Bookmarks.Exists");
    return static_cast<bool>(FindBookmarkStart(*s_, name));
  }

  std::string BookmarkText(std::string_view name) const override {
    s_->CheckOpen("Bookmark.Range.Text");
    pugi::xml_node start = Start(name, "Bookmark.Range.Text");
    // Without an end marker the text runs to the end of the body.
    return TextBetween(start, FindBookmarkEnd(*s_, start), s_->body);
  }

  void SetBookmarkText(std::string_view name, std::string_view text) override {
    s_->CheckOpen("Bookmark.Range.Text");
    DocState& s = *s_;
    pugi::xml_node start = Start(name, "Bookmark.Range.Text");
    pugi::xml_node end = FindBookmarkEnd(s, start);
    PlaceInParagraph(start, true, s.body);
    if (end) PlaceInParagraph(end, false, s.body);
    pugi::xml_node ps = AncestorNamed(start, "w:p");
    if (!ps) Fail("Bookmark.Range.Text: bookmark " + std::string(name) + " holds no paragraph");
    // Without an end marker the start's paragraph serves as both ends, and nothing is cleared.
    pugi::xml_node pe = end ? AncestorNamed(end, "w:p") : ps;
    // Clearing and merging walk from one paragraph to the other by siblings, so they must share a
    // parent. A bookmark from one cell into another fails here, before any text is removed.
    if (pe != ps && (!pe || pe.parent() != ps.parent()))
      Fail("Bookmark.Range.Text: bookmark " + std::string(name) + " spans table cells; its text cannot be replaced");

    // The formatting of the bookmark's first run, else of the text before it.
    pugi::xml_node props;
    for (pugi::xml_node n = start; n && n != end; n = NextInOrder(n, s.body))
      if (Is(n, "w:r")) {
        props = n.child("w:rPr");
        break;
      }
    if (!props) props = PropertiesAt(ps, ChildHolding(ps, start).next_sibling());
    // The copy is needed because the run it comes from is usually among those removed next.
    props = s.scratch.append_copy(props);

    // Clears what lies after a node, or before it, at its own level and at each level above, up to
    // the child of the stopping element. A marker inside a hyperlink thus clears the rest of the
    // hyperlink and then the rest of the paragraph, while markers and paragraph properties stay.
    auto removeSiblings = [&](pugi::xml_node from, pugi::xml_node stop, bool forward) {
      for (pugi::xml_node n = from; n && n != stop; n = n.parent()) {
        for (pugi::xml_node m = forward ? n.next_sibling() : n.previous_sibling(); m;) {
          pugi::xml_node next = forward ? m.next_sibling() : m.previous_sibling();
          if (!IsMarker(m) && !Is(m, "w:pPr")) s.Remove(m);
          m = next;
        }
        if (n.parent() == stop) break;
      }
    };
    if (!end) {
      // A bookmark without an end: the text goes after its start.
    } else if (pe == ps) {
      pugi::xml_node a = ChildHolding(ps, start), b = ChildHolding(ps, end);
      if (a == b) {  // both inside one child (a hyperlink): clear between them there
        for (pugi::xml_node n = start.next_sibling(); n && n != end;) {
          pugi::xml_node next = n.next_sibling();
          if (!IsMarker(n)) s.Remove(n);
          n = next;
        }
      } else {
        // The markers sit in different children of the paragraph. Each child is cleared only on
        // the side that faces the other marker, and then what lies between the two children goes.
        if (a != start) removeSiblings(start, a, true);
        if (b != end) removeSiblings(end, b, false);
        for (pugi::xml_node n = a.next_sibling(); n && n != b;) {
          pugi::xml_node next = n.next_sibling();
          if (!IsMarker(n)) s.Remove(n);
          n = next;
        }
      }
    } else {
      removeSiblings(start, ps, true);
      removeSiblings(end, pe, false);
      // Whole blocks between the two paragraphs go, tables among them, which is why Remove is used
      // and not a plain removal.
      for (pugi::xml_node n = ps.next_sibling(); n && n != pe;) {
        pugi::xml_node next = n.next_sibling();
        s.Remove(n);
        n = next;
      }
      // What is left in the last paragraph is the end marker and the text behind it, and both move
      // up. With "Dear " before the start and " now" after the end, replacing by X gives the
      // single paragraph "Dear X now".
      for (pugi::xml_node n = ContentStart(pe); n;) {
        pugi::xml_node next = n.next_sibling();
        ps.append_move(n);
        n = next;
      }
      s.Remove(pe);
    }
    // Inserting just before the end marker keeps the new text inside the bookmark, so it can be
    // read back or replaced again under the same name.
    if (end)
      InsertTextRun(end.parent(), end, text, props);
    else
      InsertTextRun(start.parent(), start.next_sibling(), text, props);
    s.scratch.remove_child(props);
  }

  void SelectBookmark(std::string_view name) override {
    s_->CheckOpen("Bookmark.Select");
    DocState& s = *s_;
    pugi::xml_node start = Start(name, "Bookmark.Select");
    pugi::xml_node end = FindBookmarkEnd(s, start);
    PlaceInParagraph(start, true, s.body);
    if (end) PlaceInParagraph(end, false, s.body);
    // The end marker is preferred, so the point comes after the bookmark's content. The start
    // serves when there is no end or when the end could not be placed in a paragraph.
    pugi::xml_node mark = end && AncestorNamed(end, "w:p") ? end : start;
    pugi::xml_node p = AncestorNamed(mark, "w:p");
    if (!p) Fail("Bookmark.Select: bookmark " + std::string(name) + " holds no paragraph");
    s.collapsed = true;
    // The point is placed in the paragraph itself, after the child that holds the marker: a marker
    // inside a hyperlink puts it behind the hyperlink.
    s.point = {p, ChildHolding(p, mark).next_sibling()};
    s.first = s.last = pugi::xml_node();
  }

  void Protect(int type) override {
    s_->CheckOpen("Protect");
    // The range is checked here because SetProtection uses the number directly as an index into
    // its four names.
    if (type < 0 || type > 3)
      BadArgument("Protect: protection type " + std::to_string(type) +
                  " is not 0 (revisions), 1 (comments), 2 (form fields) or 3 (read only)");
    s_->protection = type;
  }

  void SaveAs(const std::string& fileName) override {
    s_->CheckOpen("SaveAs");
    if (fileName.empty()) BadArgument("SaveAs: no file name");
    std::error_code ec;
    // The files are compared by identity, so another path to the template is caught too. The error
    // code takes the case of a target that does not exist yet, which counts as different.
    if (std::filesystem::equivalent(fileName, s_->templatePath, ec))
      BadArgument("SaveAs: " + fileName +
                  " is the template the document was made from; a template is never overwritten");
    // All changes go to this copy of the parts, so a failed save leaves the open document
    // unchanged, and a second save starts again from the template's parts.
    std::vector<Part> parts = s_->parts;
    auto part = [&](const std::string& name) -> Part& {
      for (Part& p : parts)
        if (p.name == name) return p;
      // Adding a part may move the others in memory, so a reference from an earlier call must not
      // be used after one that can add. The code below finishes with each reference before it asks
      // for the next part.
      parts.push_back({name, {}});
      return parts.back();
    };
    pugi::xml_document typesXml = ParsePart(part("[Content_Types].xml"), fileName);
    pugi::xml_node root = typesXml.child("Types");
    auto setType = [&](const std::string& name, const char* type) {
      for (pugi::xml_node o : root.children("Override"))
        if (ResolveTarget("", o.attribute("PartName").value()) == name) {
          o.attribute("ContentType").set_value(type);
          return;
        }
      pugi::xml_node o = root.append_child("Override");
      o.append_attribute("PartName") = ("/" + name).c_str();
      o.append_attribute("ContentType") = type;
    };
    // A template's main part has a content type of its own. It is set to that of a document here,
    // so a file made from a template opens as a plain document.
    setType(s_->mainName, kDocumentType);

    // The main part's relationships: styles and settings, added when the template has none.
    const std::string relsName = RelsNameOf(s_->mainName);
    pugi::xml_document rels;
    if (const Part* r = s_->Find(relsName)) rels = ParsePart(*r, fileName);
    pugi::xml_node relsRoot = rels.child("Relationships");
    if (!relsRoot) {
      relsRoot = rels.append_child("Relationships");
      relsRoot.append_attribute("xmlns") = kRelNs;
    }
    bool relsChanged = false;
    auto related = [&](const char* type, const char* defaultTarget, const char* contentType) {
      // An existing relationship is used with whatever target it names; the default name serves
      // only when there is none.
      for (pugi::xml_node r : relsRoot.children("Relationship"))
        if (std::string_view(r.attribute("Type").value()) == type)
          return ResolveTarget(s_->mainName, r.attribute("Target").value());
      std::string id;
      // Counting goes on until an identifier is free, since those in use inside a part must be
      // unique.
      for (int k = 1000;; ++k) {
        id = "rIdQ" + std::to_string(k);
        if (!relsRoot.find_child_by_attribute("Relationship", "Id", id.c_str())) break;
      }
      pugi::xml_node r = relsRoot.append_child("Relationship");
      r.append_attribute("Id") = id.c_str();
      r.append_attribute("Type") = type;
      r.append_attribute("Target") = defaultTarget;
      relsChanged = true;
      const std::string name = ResolveTarget(s_->mainName, defaultTarget);
      setType(name, contentType);
      return name;
    };

    // A part the main part relates to by `relType` (added when missing), parsed, with its root
    // element (made when the part is new); `fill` changes it before it is written back.
    auto editPart = [&](const char* relType, const char* target, const char* contentType, const char* rootName,
                        auto&& fill) {
      Part& p = part(related(relType, target, contentType));
      pugi::xml_document doc;
      // A part just added has no data and would not parse, so its root element is created below
      // instead.
      if (!p.data.empty()) doc = ParsePart(p, fileName);
      pugi::xml_node root = doc.child(rootName);
      if (!root) {
        root = doc.append_child(rootName);
        root.append_attribute("xmlns:w") = kWordNs;
      }
      fill(root);
      EnsureDeclaration(doc);
      p.data = Serialize(doc);
    };
    if (!s_->styles.empty()) {
      editPart(kStylesRel, "styles.xml", kStylesType, "w:styles", [&](pugi::xml_node styles) {
        for (const auto& [id, spec] : s_->styles) {
          // A template made from an earlier saved document may already hold a style with this
          // identifier. It is replaced, because two styles with one identifier would conflict.
          if (pugi::xml_node old = styles.find_child_by_attribute("w:style", "w:styleId", id.c_str()))
            styles.remove_child(old);
          AppendTableStyle(styles, id, spec.first, spec.second);
        }
      });
    }
    if (s_->protection >= 0)
      editPart(kSettingsRel, "settings.xml", kSettingsType, "w:settings",
               [&](pugi::xml_node settings) { SetProtection(settings, s_->protection); });
    if (relsChanged) {
      EnsureDeclaration(rels);
      part(relsName).data = Serialize(rels);
    }
    EnsureDeclaration(typesXml);
    // The content types are written after the styles and settings, as adding either of those may
    // add an entry here.
    Part& typesPart = part("[Content_Types].xml");
    typesPart.data = Serialize(typesXml);

    // The main part with the engine's tables laid out; the live tree keeps what it was.
    pugi::xml_document out;
    // A full copy has the same shape as the live tree, which LayOutTables depends on. It must be
    // called before anything else is changed in the copy, and so comes ahead of the declaration.
    out.reset(s_->main);
    LayOutTables(out);
    EnsureDeclaration(out);
    part(s_->mainName).data = Serialize(out);

    WritePackage(fileName, parts);
  }

 private:
  pugi::xml_node Start(std::string_view name, std::string_view call) const {
    pugi::xml_node start = FindBookmarkStart(*s_, name);
    if (!start) Fail(std::string(call) + ": the document has no bookmark " + std::string(name));
    return start;
  }

  static void SetProtection(pugi::xml_node settings, int type) {
    static const char* kEdit[] = {"trackedChanges", "comments", "forms", "readOnly"};
    // Elements that come before w:documentProtection in the settings part.
    static const std::unordered_set<std::string_view> kBefore = {"w:writeProtection",
                                                                 "w:view",
                                                                 "w:zoom",
                                                                 "w:removePersonalInformation",
                                                                 "w:removeDateAndTime",
                                                                 "w:doNotDisplayPageBoundaries",
                                                                 "w:displayBackgroundShape",
                                                                 "w:printPostScriptOverText",
                                                                 "w:printFractionalCharacterWidth",
                                                                 "w:printFormsData",
                                                                 "w:embedTrueTypeFonts",
                                                                 "w:embedSystemFonts",
                                                                 "w:saveSubsetFonts",
                                                                 "w:saveFormsData",
                                                                 "w:mirrorMargins",
                                                                 "w:alignBordersAndEdges",
                                                                 "w:bordersDoNotSurroundHeader",
                                                                 "w:bordersDoNotSurroundFooter",
                                                                 "w:gutterAtTop",
                                                                 "w:hideSpellingErrors",
                                                                 "w:hideGrammaticalErrors",
                                                                 "w:activeWritingStyle",
                                                                 "w:proofState",
                                                                 "w:formsDesign",
                                                                 "w:attachedTemplate",
                                                                 "w:linkStyles",
                                                                 "w:stylePaneFormatFilter",
                                                                 "w:stylePaneSortMethod",
                                                                 "w:documentType",
                                                                 "w:mailMerge",
                                                                 "w:revisionView",
                                                                 "w:trackRevisions",
                                                                 "w:doNotTrackMoves",
                                                                 "w:doNotTrackFormatting"};
    // An earlier protection, from the template for instance, is replaced as a whole, so none of
    // its attributes carry over.
    settings.remove_child("w:documentProtection");
    // After the loop this is the last element present that must precede the protection. The new
    // element goes right behind it, or to the front if there is none, because the order in this
    // part is fixed.
    pugi::xml_node after;
    for (pugi::xml_node n : settings.children())
      if (n.type() == pugi::node_element && kBefore.count(n.name())) after = n;
    pugi::xml_node dp = after ? settings.insert_child_after("w:documentProtection", after)
                              : settings.prepend_child("w:documentProtection");
    dp.append_attribute("w:edit") = kEdit[type];
    dp.append_attribute("w:enforcement") = "1";
  }

  // Grid, widths, style, look and header row of every table the engine made, in `out` (a
  // copy of the main part, walked in step with the live tree).
  void LayOutTables(pugi::xml_document& out) const {
    const int width = s_->TextWidth();
    // The tables are found first: laying one out changes the copy, which then no longer
    // walks in step with the live tree.
    std::vector<std::pair<pugi::xml_node, const TableInfo*>> found;
    // The records are keyed by live nodes, which do not occur in the copy. Stepping through both
    // trees together pairs each live table with its counterpart at the same position.
    pugi::xml_node live = s_->main.first_child(), copy = out.first_child();
    for (; live && copy; live = NextInOrder(live, s_->main), copy = NextInOrder(copy, out)) {
      if (!Is(live, "w:tbl")) continue;
      auto it = s_->tables.find(live.internal_object());
      if (it != s_->tables.end()) found.emplace_back(copy, &it->second);
    }
    for (auto [tbl, info] : found) LayOut(tbl, *info, width);
  }

  // The longest line and the longest word of a cell, in characters.
  static std::pair<size_t, size_t> Measure(pugi::xml_node tc) {
    // Spaces count toward the line but end a word: "Total amount" gives a line of 12 and a word of
    // 6. Counts carry over from run to run, so a word formatted in two parts is measured as one.
    size_t line = 0, word = 0, currentLine = 0, currentWord = 0;
    auto endWord = [&] {
      word = std::max(word, currentWord);
      currentWord = 0;
    };
    for (pugi::xml_node n = tc; n; n = NextInOrder(n, tc)) {
      if (n.type() == pugi::node_pcdata && Is(n.parent(), "w:t")) {
        for (char32_t c : text::Decode(n.value())) {
          ++currentLine;
          if (c == ' ')
            endWord();
          else
            ++currentWord;
        }
      } else if (Is(n, "w:br") || Is(n, "w:p")) {
        endWord();
        currentLine = 0;
      } else if (Is(n, "w:tab")) {
        endWord();
        currentLine += 4;
      }
      line = std::max(line, currentLine);
    }
    endWord();
    return {line, word};
  }

  // Column widths that follow the content: each column as wide as its longest line where the
  // text width allows, else at least its longest word with the room left shared out in
  // proportion to what each column still lacks.
  static std::vector<int> ContentWidths(const std::vector<std::vector<pugi::xml_node>>& rows, size_t columns,
                                        int textWidth) {
    constexpr int kPerChar = 135, kPadding = 400;
    std::vector<int> natural(columns, kPadding), least(columns, kPadding);
    for (const auto& row : rows) {
      // The last cell of a short row spans the rest of the grid and is measured with none.
      const size_t measured = row.size() == columns ? columns : row.size() - 1;
      for (size_t c = 0; c < measured; ++c) {
        auto [line, word] = Measure(row[c]);
        // Long content is capped at 80 characters for the line and 30 for the word, so one long
        // text cannot claim the whole table. A line of 10 gives 400 + 135 * 10 = 1750; a column of
        // empty cells keeps the padding of 400.
        natural[c] = std::max(natural[c], kPadding + kPerChar * static_cast<int>(std::min<size_t>(line, 80)));
        least[c] = std::max(least[c], kPadding + kPerChar * static_cast<int>(std::min<size_t>(word, 30)));
      }
    }
    int totalNatural = 0, totalLeast = 0;
    for (size_t c = 0; c < columns; ++c) {
      totalNatural += natural[c];
      totalLeast += least[c];
    }
    if (totalNatural <= textWidth) return natural;
    std::vector<int> widths(columns);
    // Even the longest words do not fit, so the columns shrink in proportion: four columns of 4450
    // in 9026 get 4450 * 9026 / 17800 = 2256 each. The lower limit of 300 may make the sum exceed
    // the text width.
    if (totalLeast >= textWidth) {
      for (size_t c = 0; c < columns; ++c) widths[c] = std::max(300, least[c] * textWidth / totalLeast);
      return widths;
    }
    const int room = textWidth - totalLeast, lacking = totalNatural - totalLeast;
    // Take a width of 9026, natural widths 11200 and 1750, least widths 1750 and 1075. The room is
    // 6201 and the lack 10125, so the columns get 1750 + 5787 = 7537 and 1075 + 413 = 1488;
    // rounding down loses one unit. The divisor is positive, as the natural total exceeds the
    // width and the least total is below it.
    for (size_t c = 0; c < columns; ++c)
      widths[c] = least[c] + static_cast<int>(static_cast<int64_t>(room) * (natural[c] - least[c]) / lacking);
    return widths;
  }

  static void LayOut(pugi::xml_node tbl, const TableInfo& info, int textWidth) {
    std::vector<std::vector<pugi::xml_node>> rows;
    // The longest row sets the number of grid columns. Starting at 1 keeps the division below
    // defined for a table without rows.
    size_t columns = 1;
    for (pugi::xml_node tr : tbl.children("w:tr")) {
      rows.emplace_back();
      for (pugi::xml_node tc : tr.children("w:tc")) rows.back().push_back(tc);
      columns = std::max(columns, rows.back().size());
    }
    std::vector<int> widths(columns, textWidth / static_cast<int>(columns));
    if (info.autofit == kAutoFitContent) widths = ContentWidths(rows, columns, textWidth);
    pugi::xml_node tblPr = tbl.child("w:tblPr");
    // The properties are written anew in the order the schema fixes: style, width, layout, look.
    tblPr.remove_children();
    if (info.style) tblPr.append_child("w:tblStyle").append_attribute("w:val") = info.style->c_str();
    pugi::xml_node tblW = tblPr.append_child("w:tblW");
    // A percentage width counts fiftieths of a percent, so 5000 is the full width.
    tblW.append_attribute("w:w") = info.autofit == kAutoFitWindow ? "5000" : "0";
    tblW.append_attribute("w:type") = info.autofit == kAutoFitWindow ? "pct" : "auto";
    tblPr.append_child("w:tblLayout").append_attribute("w:type") = info.autofit == kAutoFitFixed ? "fixed" : "autofit";
    pugi::xml_node look = tblPr.append_child("w:tblLook");
    const AutoFormatFlags& f = info.flags;
    // The same choices are written twice, as a bit mask and as single attributes, for readers that
    // know only one form. Heading row and first column give 0x20 + 0x80 + 0x400, written as
    // "04A0"; the constant bit corresponds to noVBand.
    const int val = (f.headingRows ? 0x20 : 0) | (f.lastRow ? 0x40 : 0) | (f.firstColumn ? 0x80 : 0) |
                    (f.lastColumn ? 0x100 : 0) | 0x400;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", val);
    look.append_attribute("w:val") = hex;
    look.append_attribute("w:firstRow") = f.headingRows ? "1" : "0";
    look.append_attribute("w:lastRow") = f.lastRow ? "1" : "0";
    look.append_attribute("w:firstColumn") = f.firstColumn ? "1" : "0";
    look.append_attribute("w:lastColumn") = f.lastColumn ? "1" : "0";
    look.append_attribute("w:noHBand") = "0";
    look.append_attribute("w:noVBand") = "1";

    pugi::xml_node grid = tbl.child("w:tblGrid");
    grid.remove_children();
    for (int w : widths) grid.append_child("w:gridCol").append_attribute("w:w") = w;
    bool header = info.style.has_value() && f.headingRows;
    for (auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        // The last cell of a short row is stretched over the remaining columns. With four columns
        // and two cells, the second spans 3 and its width is the sum of the last three, so all
        // rows end at the same edge.
        const size_t span = c + 1 == row.size() ? columns - c : 1;
        int w = 0;
        for (size_t k = c; k < c + span; ++k) w += widths[k];
        pugi::xml_node tcPr = row[c].child("w:tcPr");
        tcPr.remove_children();
        pugi::xml_node tcW = tcPr.append_child("w:tcW");
        tcW.append_attribute("w:w") = w;
        tcW.append_attribute("w:type") = "dxa";
        if (span > 1) tcPr.append_child("w:gridSpan").append_attribute("w:val") = static_cast<int>(span);
      }
      if (header) {
        // Only the first row is marked to repeat at the top of each page, and the flag is cleared
        // after it. The row has at least one cell, because AppendRow opens one before it reads any
        // text.
        pugi::xml_node tr = row.front().parent();
        tr.remove_child("w:trPr");
        tr.prepend_child("w:trPr").append_child("w:tblHeader");
        header = false;
      }
    }
  }

  std::shared_ptr<DocState> s_;
};

// Owns the open documents and is the one place that closes them. Document and table handles share
// the state but not this ownership of its life, so they may outlive the application and then fail
// cleanly.
class ApplicationImpl : public Application {
 public:
  ~ApplicationImpl() override { Close(); }

  void SetVisible(bool visible) override {
    CheckRunning("Visible");
    visible_ = visible;
  }

  std::shared_ptr<Document> AddDocument(const std::string& templateName) override {
    CheckRunning("Documents.Add");
    if (templateName.empty()) BadArgument("Documents.Add: no template name");
    auto state = DocumentImpl::Load(templateName);
    // The state is loaded before anything is recorded, so a template that cannot be read leaves
    // the lists as they were. The document added last is the current one.
    documents_.push_back(state);
    selections_.push_back(std::make_unique<SelectionImpl>(state));
    return std::make_shared<DocumentImpl>(state);
  }

  Selection& CurrentSelection() override {
    CheckRunning("Selection");
    // The list of documents is tested and not that of selections, because closing empties only the
    // former.
    if (documents_.empty()) Fail("Selection: no document is open");
    return *selections_.back();
  }

  void Quit(bool saveChanges) override {
    CheckRunning("Quit");
    if (saveChanges) BadArgument("Quit: saving changes on quitting is not offered; save with SaveAs first");
    // Closing comes before the flag is set. The destructor closes again later, which finds an
    // empty list and does nothing.
    Close();
    quit_ = true;
  }

 private:
  void CheckRunning(std::string_view call) const {
    if (quit_) Fail(std::string(call) + ": the word processor has quit");
  }
  void Close() noexcept {
    for (auto& d : documents_) {
      // The flag is cleared before the tree is released. Handles still hold node pointers into
      // that tree, and the flag is what stops them from using those.
      d->open = false;
      d->main.reset();
      d->parts.clear();
    }
    documents_.clear();
  }

  bool visible_ = true;
  bool quit_ = false;
  std::vector<std::shared_ptr<DocState>> documents_;
  // Every selection handed out stays valid for the application's life; a closed document's
  // refuses its calls.
  std::vector<std::unique_ptr<SelectionImpl>> selections_;
};

}  // namespace

std::unique_ptr<Application> CreateApplication() { return std::make_unique<ApplicationImpl>(); }

}  // namespace quillon::documents
