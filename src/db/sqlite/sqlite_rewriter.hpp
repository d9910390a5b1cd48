// Private header: the rewrites of the SQL Server dialect translator, each a pass over a
// statement's tree (sqlite_parser.hpp) that leaves it in SQLite's dialect. The passes that
// depend on column types consult the statement's Context (sqlite_schema.hpp).
#pragma once

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_schema.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite::translation {

// information_schema.columns -> the per-connection view; dbo.name -> name.
void RewriteNames(Seq& seq);
// The dialect's functions as the embedded engine provides them (isNull -> ifnull, getdate ->
// sqlserver_getdate, CONVERT and CAST with the type as text, ...), @@IDENTITY; functions it
// has not raise err::kNotSupported.
void RewriteCalls(Seq& seq);
// WITH (NOLOCK) and other table hints.
void DropTableHints(Seq& seq);
// SELECT TOP n ... -> SELECT ... LIMIT n (at the end of the same level).
void RewriteTop(Seq& seq);
// '+' and '-' by the types of their operands: numbers add (int results checked for overflow),
// texts join with ||, a datetime and a number count days, else sqlserver_add decides at run
// time; other datetime arithmetic is refused.
void RewritePlus(Seq& seq, Context& ctx);
// Values of INSERT ... VALUES / SELECT and UPDATE ... SET are converted to their column's type
// as SQL Server stores them (datetimes, numbers truncated or rounded, texts checked against
// the length), with SQL Server's errors: literals now, expressions at run time. Sets
// st.insertTable.
void RewriteInsertValues(Seq& seq, Context& ctx, Statement& st);
void RewriteUpdateValues(Seq& seq, Context& ctx);

}  // namespace quillon::db::sqlite::translation
