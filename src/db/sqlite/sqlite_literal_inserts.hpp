// Private header: INSERT statements that differ only in their literal values. Pages store
// forms and records as INSERT ... VALUES with the values written into the text, so every such
// statement is a text the connection has never seen. The connection translates and prepares
// one statement per shape instead (the text with each literal replaced by a mark) and binds the
// literals as parameters. The translator converts a bound value for its column when it is
// stored (sqlserver_store) exactly as it converts a literal while translating, so the stored
// row and any error are those of the literal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_batch.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite {

struct LiteralInsert {
  std::string shape;                  // the text with every literal as "\x01" and its kind
  std::vector<VariableValue> values;  // the literals in order: texts and whole numbers
};

// The shape and literals of `INSERT [INTO] table [(columns)] VALUES (value, ...)` of one row
// whose values are text literals ('...', N'...'), whole numbers that fit an int, NULL or
// GETDATE(); nullopt for any other text. A shape never is the text of a runnable batch: the
// mark is a character the dialect refuses outside literals.
std::optional<LiteralInsert> ReadLiteralInsert(std::string_view sql);

// The tokens of the statement with its literals, in order, as the parameters ?2, ?3, ... that
// BindVariables binds; empty when the tokens do not hold exactly `count` literals.
std::vector<Token> LiteralsAsParameters(std::vector<Token> tokens, size_t count);

}  // namespace quillon::db::sqlite
