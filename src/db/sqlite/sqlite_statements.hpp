// Private header: rewrites of T-SQL statement shapes SQLite writes differently: the select
// list's "alias = expr", TOP n WITH TIES, and UPDATE and DELETE joined with other tables.
#pragma once

#include <cstddef>

#include "db/sqlite/sqlite_parser.hpp"

namespace quillon::db::sqlite::translation {

// SELECT name = expr, 'text' = expr -> SELECT expr AS "name", at every level.
void RewriteSelectAliases(Seq& seq);

// seq[top] is the TOP of "SELECT TOP n WITH TIES list FROM ... ORDER BY keys": removes TOP n
// WITH TIES and limits the query to the rows ranked n or better by the keys (ties included).
void RewriteTopWithTies(Seq& seq, size_t top, Node count);

// UPDATE a SET ... FROM t a JOIN u b ON ... WHERE ... -> UPDATE t AS a SET ... FROM u b WHERE
// (ON conditions) AND (...), the form SQLite runs; a target joined by an outer join is refused.
void RewriteUpdateFrom(Seq& seq);

// DELETE [FROM] a FROM t a JOIN ... WHERE ... -> DELETE FROM t WHERE rowid IN (SELECT a.rowid
// FROM t a JOIN ... WHERE ...).
void RewriteDeleteFrom(Seq& seq);

}  // namespace quillon::db::sqlite::translation
