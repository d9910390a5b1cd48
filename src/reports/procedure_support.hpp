// Private header: what the embedded report-store procedures share. Parameters are bound the
// way SQL Server binds them: by name (letter case and a leading "@" ignored) and, when no
// parameter carries the name, by position among the input parameters. Values reach the SQL
// text only as numbers or as apostrophe-quoted literals with every apostrophe doubled.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace quillon::db::procedures {

// A procedure's view of its parameter list. Throws quillon::Error (err::kDatabase) naming the
// procedure and the parameter when an argument was not supplied.
class Arguments {
 public:
  Arguments(std::string_view procedure, std::vector<Parameter>& params) : procedure_(procedure), params_(params) {}

  // The value of input parameter `name`, declared as the `position`-th (0-based) input.
  const Variant& Value(std::string_view name, size_t position) const;

  // SQL literals of an argument: NULL for a null or empty value.
  std::string Int(std::string_view name, size_t position) const;                     // checked 32-bit integer
  std::string Bit(std::string_view name, size_t position) const;                     // 1 or 0
  std::string Text(std::string_view name, size_t position, size_t maxLength) const;  // 'quoted'; longer fails

  // Sets every return-value parameter (a procedure without RETURN returns 0).
  void SetReturnValue(int32_t value);

 private:
  std::string_view procedure_;
  std::vector<Parameter>& params_;
};

// Quotes a text for the SQL text, doubling apostrophes.
std::string Quote(std::string_view text);

// Runs a query and hands its result back when the caller asked for one. The columns named in
// `textColumns` read a null as the empty text. They are selected as plain columns rather than
// through COALESCE, so that the engine keeps their declared type and a text shaped like a
// stored datetime comes back as that text.
std::unique_ptr<Result> Select(Connection& c, const std::string& sql, bool wantResult,
                               std::initializer_list<std::string_view> textColumns = {});

// Runs one INSERT and returns the identity it produced.
int32_t InsertReturningIdentity(Connection& c, const std::string& insertSql);

// Number of rows a statement changed is not exposed by every backend, so upserts test first.
bool Exists(Connection& c, const std::string& countSql);

}  // namespace quillon::db::procedures
