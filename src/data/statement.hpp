// Private header: the one way to write the text of an INSERT or UPDATE statement, and the
// checks that refuse a value before any statement runs.
//
// A Statement pairs each column with its value and writes the value by the library's rules:
//   - texts are quoted ('...', apostrophes doubled); an empty text is the null token;
//   - Rules may trim blanks at both ends and upper-case the text before it is quoted, and
//     refuse (error 5) a text holding a NUL or longer than its column, as stored;
//   - references are numbers, and the null token below 1; Whole() always writes the number;
//   - "getdate()" in any letter case as a date is the database's clock, written as the
//     statement's own clock token ("GetDate()" or "getdate()");
//   - Literal() writes an SQL token as given ('Y', Null, getdate()).
// The statements the library sends are compared byte for byte, and their spacing and casing
// differ from one statement to the next, so the separators are data of each value: Tokens
// holds the text after a present value and the whole text of an absent one, and
// ColumnSeparator() the text after a column's name in an INSERT column list.
//
// An INSERT is `head (col1, col2) VALUES (` followed by each value with its own closing, so
// the last value closes the list. An UPDATE is `head` followed by `column = value` clauses
// joined by ", "; its tokens carry no closing. The caller appends a WHERE clause.
//
//   sql::Statement s = sql::Statement::Insert("INSERT INTO telephone");
//   s.Number("individual_ref", 12, {", ", "Null, "})         // 12, (or Null, below 1)
//       .Text("number", " 496 0000", {")", "Null)"}, {.trim = true});
//   s.Sql()  // INSERT INTO telephone (individual_ref, number) VALUES (12, '496 0000')
//
//   sql::Statement u = sql::Statement::Update("UPDATE location SET ");
//   u.Text("town", "", {"", "null"}).Number("region1", 4, {"", "null"});
//   u.Sql() + " WHERE location_ref = 6"  // UPDATE location SET town = null, region1 = 4 WHERE ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillon::sql {

// How a value is closed: `closing` follows a present value, `null` is the whole text written
// for an absent one.
struct Tokens {
  std::string_view closing = ", ";
  std::string_view null = "null, ";
};

// A text column's limit: a value holding a NUL, or longer than `width` characters (0: no
// bound), is refused with error 5 naming the operation and the argument.
struct Limit {
  std::string_view operation;
  std::string_view argument;
  size_t width = 0;
  std::string_view source;
};

// What is done to a text before it is quoted, in this order: trimmed, upper-cased, checked.
struct Rules {
  bool trim = false;
  bool upper = false;
  const Limit* limit = nullptr;
};

class Statement {
 public:
  // `head` is written as given: "INSERT INTO member", "UPDATE telephone SET ".
  static Statement Insert(std::string_view head);
  static Statement Update(std::string_view head);

  // The quoted text, or the null token when the text is empty (before the rules apply).
  Statement& Text(std::string_view column, std::string_view value, Tokens tokens = {}, Rules rules = {});
  // The quoted text, also when it is empty.
  Statement& Quote(std::string_view column, std::string_view value, std::string_view closing = ", ", Rules rules = {});
  // The number, or the null token when it is below 1.
  Statement& Number(std::string_view column, int64_t value, Tokens tokens = {});
  // The number, whatever it is.
  Statement& Whole(std::string_view column, int64_t value, std::string_view closing = ", ");
  // `clock` for "getdate()" in any letter case, else as Text (quoted, or null when empty).
  Statement& Date(std::string_view column, std::string_view value, Tokens tokens, std::string_view clock);
  // An SQL token written as given.
  Statement& Literal(std::string_view column, std::string_view token, std::string_view closing = ", ");
  // The text after the last column's name in the INSERT column list (", " unless set).
  Statement& ColumnSeparator(std::string_view separator);

  // No column was added.
  bool empty() const { return count_ == 0; }
  std::string Sql() const;

 private:
  enum class Kind { Insert, Update };
  Statement(Kind kind, std::string_view head) : kind_(kind), head_(head) {}
  // Adds the column and starts its value; the caller appends the value text to values_.
  std::string& Begin(std::string_view column);

  Kind kind_;
  std::string head_;
  std::string columns_;
  std::string values_;
  std::string_view separator_ = ", ";
  size_t count_ = 0;
};

// True for "getdate()" in any letter case: the database's own clock is meant.
bool IsGetDate(std::string_view value);

// Refuses (error 5) a value holding a NUL character, which no SQL text literal carries:
// "<subject> holds a NUL character, which cannot be stored<end>".
void RefuseNul(std::string_view value, std::string_view subject, std::string_view end, std::string_view source);
// Refuses (error 5) a text longer than `width` characters: "<operation>: <argument> is n
// characters long; its column holds at most <width>".
void CheckWidth(std::string_view operation, std::string_view argument, std::string_view value, size_t width,
                std::string_view source);
// Both refusals for one argument, named "<operation>: <argument>"; `width` 0 checks only the NUL.
void CheckText(const Limit& limit, std::string_view value);
// Refuses a date text the database does not read as a datetime, by asking the database; the
// empty text and getdate() pass. The failure keeps the database's number and source and puts
// "<operation>: <argument>: " in front of its description.
void CheckDateText(std::string_view operation, std::string_view argument, const std::string& value);

// A comma-separated list of whole numbers as a statement takes it (an IN list): each element
// trimmed of blanks and read as a 32-bit number (optional sign), written in decimal, joined by
// commas. An empty element or one that is no such number is handed to `refuse`, which raises;
// so no other text of the list reaches the SQL.
std::string WholeNumberList(std::string_view list, const std::function<void(std::string_view element)>& refuse);

}  // namespace quillon::sql
