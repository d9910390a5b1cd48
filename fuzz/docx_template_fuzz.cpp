// Fuzzes the .docx engine with any bytes as a template: opening it either succeeds or fails
// with the engine's error (err::kDocument) or a refused argument; an opened document then
// takes a statement's calls at its "CPDStatement" bookmark and is saved. Nothing else.
// An input starting with byte 1 is the main part (word/document.xml) of an otherwise good
// package, so that mutations reach the XML instead of breaking the zip's checksums; any
// other input is the package file itself.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <quillon/quillon.hpp>

#include "documents/docx_package.hpp"
#include "documents/word_processor.hpp"

namespace {

namespace fs = std::filesystem;
namespace docs = quillon::documents;

constexpr const char* kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></Types>";
constexpr const char* kRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("quillon-docx-fuzz-" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void Statement(docs::Application& app, docs::Document& d) {
  if (!d.BookmarkExists("CPDStatement")) return;
  d.SetBookmarkText("CPDStatement", "");
  d.SelectBookmark("CPDStatement");
  docs::Selection& s = app.CurrentSelection();
  s.InsertParagraphBefore();
  s.MoveDown(docs::kUnitLine);
  s.EndOf(docs::kUnitLine);
  s.InsertAfter("a|b\r\nc|d\r\n");
  auto t = s.ConvertToTable("|");
  t->AutoFitBehavior(docs::kAutoFitContent);
  t->AutoFormat(8, docs::AutoFormatFlags{});
  t->SetCellText(1, 1, "x\r\ny");
  t->SetCellBold(1, 2, true);
  d.Protect(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path in = Folder() / "in.dotx", out = Folder() / "out.docx";
  if (size > 0 && data[0] == 1) {
    const std::string main(reinterpret_cast<const char*>(data) + 1, size - 1);
    docs::WritePackage(in.string(),
                       {{"[Content_Types].xml", kTypes}, {"_rels/.rels", kRels}, {"word/document.xml", main}});
  } else {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto app = docs::CreateApplication();
  try {
    auto d = app->AddDocument(in.string());
    Statement(*app, *d);
    d->SaveAs(out.string());
  } catch (const quillon::Error& e) {
    if (e.number() != quillon::err::kDocument && e.number() != quillon::err::kInvalidCall) std::abort();
  }
  return 0;
}
