// Private header: the public class `dedupe` (quillon.dedupe), the duplicate search run before a
// new member is recorded.
//
// The page lists pairs of a column ("table.column") and a value with addColumns; search builds
// one SELECT over `member`, joined to the tables the columns belong to, with one equality per
// pair, and answers "0" (no member matches), the one matching member's reference, or "-1"
// (more than one row). Each value is written by the column's data type as the database's
// information_schema.columns reports it: numbers checked and written as numbers, texts quoted,
// any other type as nothing (the search then fails with the database's syntax error). Keys are
// checked before they reach SQL; the data-type lookups and the search run on
// DNSConnectionString, or on the thread's connection string when it is empty.
//
// Nothing is trapped: every failure reaches the caller. An object belongs to the thread that
// made it and holds no connection between calls.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"
#include "platform/dictionary.hpp"

namespace quillon {

class dedupe : public Object {
 public:
  std::string DNSConnectionString;

  // Adds key (in lower case) -> Item; error 5 for a key that is not "table.column" made of
  // letters, digits and underscores, error 457 for a key already listed.
  void addColumns(std::string& key, std::string& Item);
  std::string search();
  // The query search would run; runs the data-type lookups but not the search.
  std::string SearchSQL();

  const ClassInfo& Class() const override;

 private:
  std::string BuildSearchSql();
  // The value as the column's data type writes it into the query.
  std::string GetColumnDataType(const std::string& key, const std::string& value);

  platform::ScriptingDictionary searchColumns_;
};

}  // namespace quillon
