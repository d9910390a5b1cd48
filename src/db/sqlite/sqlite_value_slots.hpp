// Private header: where in a statement of SQLite's dialect a literal may become a bound
// parameter without changing what the statement means or returns. A literal may be bound where
// it is a value of a condition: in WHERE, ON and HAVING clauses (their comparisons, IN lists,
// function arguments and CASE expressions, and the same clauses of subqueries met there or in
// FROM). It stays in the text everywhere else: in a select list (an unnamed column is named by
// its text, so 'x' names it x), in GROUP BY and ORDER BY (1 is a column position), in LIMIT and
// OFFSET, in SET and VALUES, after AS (a type's length), and on either side of LIKE, GLOB, MATCH
// and REGEXP: SQLite prepares a statement again when a bound LIKE or GLOB pattern changes, as if
// the schema had changed, so binding one would save nothing.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite {

// For each token of `sql` that `isSlot` picks, in the order of the text: whether a bound
// parameter may stand in its place. nullopt when the text does not read as tokens.
std::optional<std::vector<bool>> ValueSlots(std::string_view sql, const std::function<bool(const Token&)>& isSlot);

}  // namespace quillon::db::sqlite
