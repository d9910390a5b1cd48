// Private header: the SQL Server dialect translator's rewrites of DDL, the statements that
// create and change tables and indexes, into what SQLite accepts.
#pragma once

#include <vector>

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite::translation {

// The default of a datetime column written as getdate(): the local time now in the canonical
// form "YYYY-MM-DD HH:MM:SS.mmm", in SQLite's own functions. information_schema reports it
// as "(getdate())".
inline constexpr const char* kLocalNowDefault = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";

// CREATE TABLE: IDENTITY(1,1) becomes INTEGER PRIMARY KEY AUTOINCREMENT, text columns take
// the case-insensitive collation, a type(max) keeps its name quoted ("varchar(max)"), a
// getdate() default becomes kLocalNowDefault, storage options are dropped.
Statement TranslateCreateTable(Seq seq);
// CREATE [UNIQUE] [NON]CLUSTERED INDEX ... ON table (columns), without INCLUDE or WITH options.
Statement TranslateCreateIndex(Seq seq);
// DROP INDEX table.index | DROP INDEX index ON table -> DROP INDEX index.
Statement TranslateDropIndex(const Seq& seq);
// ALTER TABLE t ADD name type ... -> ALTER TABLE t ADD COLUMN name type ..., a text column
// with the case-insensitive collation, a type(max) as in CREATE TABLE.
Statement TranslateAlterTableAddColumn(const std::vector<Token>& toks);

}  // namespace quillon::db::sqlite::translation
