// Test helper of the documents tests: a scratch folder, the tree's CPD template, and a saved
// .docx read back as its parts and its main part's tables, cells and bookmarks.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/docx_package.hpp"
#include "testing/host_files.hpp"

namespace quillon::testing {

inline std::filesystem::path SourcePath(const std::string& relative) {
  const char* root = std::getenv("QUILLON_SOURCE_DIR");
  return std::filesystem::path(root ? root : QUILLON_SOURCE_DIR) / relative;
}

inline std::string CpdTemplate() { return SourcePath("tests/documents/cpd_template.dotx").string(); }

// A scratch folder (TempDir) whose files can be listed.
class ScratchFolder : public TempDir {
 public:
  // The names of the files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path())) names.push_back(e.path().filename().string());
    return names;
  }
};

// A saved package read back: its parts, and its main part (word/document.xml) parsed.
struct SavedDocx {
  explicit SavedDocx(const std::string& path) : parts(documents::ReadPackage(path)) {
    EXPECT_TRUE(
        main.load_string(Part("word/document.xml").c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single));
    body = main.child("w:document").child("w:body");
  }

  std::string Part(const std::string& name) const {
    for (const auto& p : parts)
      if (p.name == name) return p.data;
    return {};
  }

  // The nodes an XPath union selects, in document order (a union's set is not sorted).
  static std::vector<pugi::xml_node> InOrder(pugi::xml_node from, const char* xpath) {
    pugi::xpath_node_set set = from.select_nodes(xpath);
    set.sort();
    std::vector<pugi::xml_node> nodes;
    for (pugi::xpath_node x : set) nodes.push_back(x.node());
    return nodes;
  }

  // The text of a node: w:t texts, "\n" for each w:br, paragraphs after the first on a new
  // line ("\r").
  static std::string Text(pugi::xml_node n) {
    std::string out;
    bool paragraph = false;
    for (pugi::xml_node d : InOrder(n, ".//w:t | .//w:br | .//w:p")) {
      std::string_view name = d.name();
      if (name == "w:t")
        out += d.text().get();
      else if (name == "w:br")
        out += '\n';
      else if (paragraph)
        out += '\r';
      else
        paragraph = true;
    }
    return out;
  }

  // The body's tables (top level), each as rows of cell texts.
  std::vector<std::vector<std::vector<std::string>>> Tables() const {
    std::vector<std::vector<std::vector<std::string>>> tables;
    for (pugi::xml_node t : body.children("w:tbl")) {
      auto& rows = tables.emplace_back();
      for (pugi::xml_node tr : t.children("w:tr")) {
        auto& cells = rows.emplace_back();
        for (pugi::xml_node tc : tr.children("w:tc")) cells.push_back(Text(tc));
      }
    }
    return tables;
  }

  // The names of the body's blocks in order ("p" or "tbl").
  std::string Blocks() const {
    std::string out;
    for (pugi::xml_node n : body.children()) {
      std::string_view name = n.name();
      if (name == "w:p")
        out += "p ";
      else if (name == "w:tbl")
        out += "tbl ";
    }
    return out;
  }

  // The text between a bookmark's start and end, or "<none>" when the bookmark is absent.
  std::string Bookmark(const std::string& name) const {
    pugi::xml_node start = main.select_node(("//w:bookmarkStart[@w:name='" + name + "']").c_str()).node();
    if (!start) return "<none>";
    const std::string id = start.attribute("w:id").value();
    std::string out;
    bool inside = false;
    for (pugi::xml_node d : InOrder(main, "//w:bookmarkStart | //w:bookmarkEnd | //w:t | //w:br")) {
      std::string_view n = d.name();
      if (d == start)
        inside = true;
      else if (n == "w:bookmarkEnd" && id == d.attribute("w:id").value())
        break;
      else if (inside && n == "w:t")
        out += d.text().get();
      else if (inside && n == "w:br")
        out += '\n';
    }
    return out;
  }

  std::vector<documents::Part> parts;
  pugi::xml_document main;
  pugi::xml_node body;
};

}  // namespace quillon::testing
