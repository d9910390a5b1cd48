// Private header: what the SQL Server dialect translator knows of the database's tables. It
// asks the connection (Schema, sqlite_translator.hpp) for the declared columns of the tables a
// statement names; the types of expressions are in sqlite_types.hpp.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite::translation {

// The tables of one statement and the names it knows them by.
struct Context {
  Schema& schema;
  std::map<std::string, std::string> aliases;  // alias or table name (lower) -> table (lower)
  std::vector<std::string> tables;             // tables named in the statement

  // The column "qualifier.column", or "column" of the statement's tables (nullptr where two
  // tables have it with different types); nullptr when unknown.
  const ColumnInfo* Column(std::string_view qualifier, std::string_view column);
};

// Records in `ctx` every table the statement names, at any depth, with its alias.
void CollectTables(const Seq& seq, Context& ctx);

// Column reference at seq[i] ("col" or "q.col"); sets `len` to the nodes it takes.
const ColumnInfo* ColumnAt(const Seq& seq, size_t i, size_t& len, Context& ctx);

}  // namespace quillon::db::sqlite::translation
