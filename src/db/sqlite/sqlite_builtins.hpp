// Private header: the SQL Server built-in functions the embedded engine knows, checked before a
// statement is rewritten, and the DATALENGTH rewrite, which needs the argument's declared type.
#pragma once

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_schema.hpp"

namespace quillon::db::sqlite::translation {

// Refuses every call of a function that is no T-SQL built-in the engine runs: a name T-SQL does
// not have (SQLite's own substr, group_concat, ...) fails as SQL Server fails it, "'substr' is
// not a recognized built-in function name." (err::kDatabase); a T-SQL function or clause the
// engine cannot run fails with err::kNotSupported naming it.
void CheckFunctionNames(const Seq& seq);

// DATALENGTH(x) -> sqlserver_datalength(x, 'declared type of x'): a column's type, 'nvarchar'
// for an N'...' literal, '' when the value decides.
void RewriteDataLength(Seq& seq, Context& ctx);

}  // namespace quillon::db::sqlite::translation
