// Fuzzes the .docx engine with any bytes as a template: opening it either succeeds or fails
// with the engine's error (err::kDocument) or a refused argument; an opened document then
// takes a statement's calls at its "CPDStatement" bookmark and is saved. Nothing else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <quillon/quillon.hpp>

#include "documents/word_processor.hpp"

namespace {

namespace fs = std::filesystem;
namespace docs = quillon::documents;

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
  {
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
