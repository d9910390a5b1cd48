// Private header: the public class `WordDoc` (quillon.WordDoc), which makes CPD statement
// documents from templates through the word processor of documents/word_processor.hpp.
//
// Failures: GenerateCPDDocument catches every failure of its run into ErrNo and ErrDesc and
// answers false, and closes the word processor (no document, table or temporary file is left
// behind); ClearOptions logs a failure to save ("Word Error: <number>") and answers false; the
// other members catch nothing. An object belongs to one thread; it owns its word processor
// from SetOptions to ClearOptions, and releasing the object closes one still open.
#pragma once

#include <quillon/quillon.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "documents/word_processor.hpp"

namespace quillon {

class WordDoc : public Object {
 public:
  std::string DNSConnectionString;
  int32_t IndProgrammeRef = 0;
  int16_t WordTableFormat = 0;
  std::string ErrNo;
  std::string ErrDesc;

  WordDoc() = default;
  WordDoc(const WordDoc&) = delete;
  WordDoc& operator=(const WordDoc&) = delete;
  ~WordDoc() override;

  void AddSqlBookMark(std::string& sqlStatement);
  bool GenerateCPDDocument(std::string& templateName, std::string& saveName, std::string& connectionString,
                           Variant& protectDoc);
  bool SetOptions(std::string& templateName);
  bool ClearOptions(std::string& saveName, Variant& protectDoc);
  bool AddBookmarkField(std::string& bookName, std::string& bookValue);
  Variant ReturnAddress(int32_t& LocationRef, std::string& AddressDeliminator, std::string& connectionString);

  // Whether a word processor is open (between SetOptions and ClearOptions).
  bool Open() const { return wordApp_ != nullptr; }

  const ClassInfo& Class() const override;

  static constexpr size_t kSqlBookmarkPositions = 11;

 private:
  struct Course {
    std::string name, value, start, end, description;
  };

  void RunSqlBookMarks();
  void FillBookmarksFromSql(const std::string& sql);
  bool BuildCPDStatement();
  void AddCourseTable(const std::vector<Course>& courses);
  documents::Document& Document(std::string_view call);
  // Quits the word processor without saving and releases the document and the table.
  void Close() noexcept;

  std::unique_ptr<documents::Application> wordApp_;
  std::shared_ptr<documents::Document> wordDocument_;
  std::shared_ptr<documents::Table> currentTable_;
  std::array<std::string, kSqlBookmarkPositions> sqlBookmarks_;
  int16_t sqlBookmarkCount_ = 0;
};

}  // namespace quillon
