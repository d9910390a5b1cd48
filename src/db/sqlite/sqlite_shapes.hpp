// Private header: statements that differ only in their literal values. Site SQL, merge queries
// and searches carry their values in the text, so each is a text the connection has never seen
// and would be translated anew. A statement's shape is its text with every text literal and
// every whole number that fits an int replaced by a mark. The first time a shape is met the
// connection learns whether its translation depends on nothing but where the literals stand:
// it translates the statement with two sets of stand-in literals (plain, of other lengths and
// values) and keeps the translation as a template only when both, and the statement's own
// translation, are the template with the literals put back. A literal the translator reads
// (a date or number in a text compared with a date or number column, a value stored into a
// column) makes the stand-ins fail or differ, so such a shape is never kept. Later statements
// of a kept shape get their translation by putting their literals into the template.
//
// Where the template's literals stand in a value of a condition (sqlite_value_slots.hpp), the
// statements of the shape share one prepared statement with those literals as parameters, and
// only the others (a select list's, ORDER BY's, LIMIT's, a LIKE pattern) are written into its
// text; a shape without such literals is prepared as its filled text, so positions, limits and
// lengths written as numbers keep their meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_batch.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite {

struct ShapeLiteral {
  bool text = false;      // a text literal ('...' or N'...'); else a whole number
  bool national = false;  // N'...'
  std::string value;      // a text's value (quotes undone); a number's digits
};

struct ShapeText {
  std::string key;  // the text with each literal as "\x01" and its kind
  std::vector<ShapeLiteral> literals;
};

// The value of the text literal whose body starts at `from` (after its opening quote), with
// doubled quotes undone, into `value`; the position after its closing quote, or npos when it
// is not closed.
size_t ReadQuoted(std::string_view sql, size_t from, std::string& value);

// Digits only, of a whole number that fits an int: a literal a shape marks.
bool IsIntLiteral(std::string_view digits);

// The shape of a SELECT, INSERT, UPDATE or DELETE holding at least one literal; nullopt for
// other texts and for texts with comments or variables.
std::optional<ShapeText> ReadShape(std::string_view sql);

struct ShapeTemplate {
  std::vector<std::string> pieces;  // the translation between the literals: one more than slots
  std::vector<size_t> slots;        // the literal that stands after each piece
  std::vector<bool> bound;          // per slot: the literal there is a parameter of the prepared text
  std::vector<int> parameter;       // per literal: its parameter ?N, 0 when no slot of it is bound
  bool filled = false;              // some slot is written into the prepared text
  Statement statement;              // the translation's other facts (its sql left empty)
};

// The template of `shape`, learned from the statement's tokens and its own translation, or
// nullopt when the translation depends on the literals' values.
std::optional<ShapeTemplate> LearnShape(const std::vector<Token>& tokens, const ShapeText& shape,
                                        const Statement& translated, Schema& schema);

// The translation of a statement of a learned shape.
Statement Instantiate(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals);

// Whether some literal of the shape is bound.
bool Binds(const ShapeTemplate& shape);

// The key of the prepared statement that the statements of `shape` with the same literals in
// the text share: the shape's key followed by those literals.
std::string BoundKey(const ShapeTemplate& shape, const ShapeText& text);

// The text to prepare, with the bound literals as the parameters ?2, ?3, ... (BindVariables'
// numbering, ?1 being @@ROWCOUNT's), and the values bound to them: texts as texts, whole
// numbers as integers.
Statement InstantiateBound(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals);
std::vector<VariableValue> BoundValues(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals);

}  // namespace quillon::db::sqlite
