// Schema knowledge of the SQL Server dialect translator: the column types the connection
// reports, the tables and aliases a statement names, and the kind (text, number, datetime)
// of an expression as its type (sqlite_types.hpp) tells it.
#include "db/sqlite/sqlite_schema.hpp"

#include "db/sqlite/sqlite_ddl.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"
#include "db/sqlite/sqlite_types.hpp"

namespace quillon::db::sqlite {

using namespace translation;

const std::string& InformationSchemaViews() {
  // Tables and views of the file, names compared without regard to case. COLUMN_DEFAULT as
  // SQL Server writes a default: the clock (also as older databases store it,
  // sqlserver_getdate()) as (getdate()), a number in two pairs of parentheses, anything else
  // in one. A type(max) is stored as "varchar(max)", whose length is reported as -1.
  static const std::string kViews =
      "CREATE TEMP VIEW IF NOT EXISTS information_schema_columns AS "
      "SELECT 'main' AS TABLE_CATALOG, 'dbo' COLLATE sqlserver_ci AS TABLE_SCHEMA, "
      "m.name COLLATE sqlserver_ci AS TABLE_NAME, p.name COLLATE sqlserver_ci AS COLUMN_NAME, "
      "p.cid + 1 AS ORDINAL_POSITION, "
      "CASE WHEN p.dflt_value IS NULL THEN NULL "
      "WHEN p.dflt_value IN (" +
      MakeString(kLocalNowDefault).tok.text +
      ", 'sqlserver_getdate()') THEN '(getdate())' "
      "WHEN p.dflt_value GLOB '*[0-9]*' AND p.dflt_value NOT GLOB '*[^0-9.+-]*' THEN '((' || p.dflt_value || '))' "
      "ELSE '(' || p.dflt_value || ')' END AS COLUMN_DEFAULT, "
      "CASE WHEN p.\"notnull\" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE, "
      "sqlserver_type_name(p.type) AS DATA_TYPE, sqlserver_type_length(p.type) AS CHARACTER_MAXIMUM_LENGTH "
      "FROM main.sqlite_schema m JOIN pragma_table_info(m.name, 'main') p "
      "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!';"
      "CREATE TEMP VIEW IF NOT EXISTS information_schema_tables AS "
      "SELECT 'main' AS TABLE_CATALOG, 'dbo' COLLATE sqlserver_ci AS TABLE_SCHEMA, "
      "m.name COLLATE sqlserver_ci AS TABLE_NAME, "
      "CASE m.type WHEN 'view' THEN 'VIEW' ELSE 'BASE TABLE' END COLLATE sqlserver_ci AS TABLE_TYPE "
      "FROM main.sqlite_schema m WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!'";
  return kViews;
}

bool ColumnInfo::IsDate() const {
  return type.find("date") != std::string::npos || type.find("time") != std::string::npos;
}
bool ColumnInfo::IsText() const {
  return type.find("char") != std::string::npos || type.find("text") != std::string::npos || type == "sysname";
}
bool ColumnInfo::IsNumber() const {
  return type.find("int") != std::string::npos || type.find("bit") != std::string::npos ||
         type.find("dec") != std::string::npos || type.find("num") != std::string::npos ||
         type.find("float") != std::string::npos || type.find("real") != std::string::npos ||
         type.find("money") != std::string::npos;
}

const ColumnInfo* TableInfo::Find(std::string_view name) const {
  for (const ColumnInfo& c : columns)
    if (c.name == name) return &c;
  const std::string lower = Lower(name);
  for (const ColumnInfo& c : columns)
    if (c.name == lower) return &c;
  return nullptr;
}

namespace translation {

const ColumnInfo* Context::Column(std::string_view qualifier, std::string_view column) {
  const std::string col = Lower(column);
  if (!qualifier.empty()) {
    auto it = aliases.find(Lower(qualifier));
    if (it == aliases.end()) return nullptr;
    const TableInfo* t = schema.Table(it->second);
    return t ? t->Find(col) : nullptr;
  }
  const ColumnInfo* found = nullptr;
  for (const std::string& name : tables) {
    const TableInfo* t = schema.Table(name);
    const ColumnInfo* c = t ? t->Find(col) : nullptr;
    if (!c) continue;
    if (found && found->type != c->type) return nullptr;  // ambiguous types
    found = c;
  }
  return found;
}

void CollectTables(const Seq& seq, Context& ctx) {
  for (size_t i = 0; i < seq.size(); ++i) {
    const Node& n = seq[i];
    if (n.group) {
      CollectTables(n.kids, ctx);
      continue;
    }
    if (!IsIdent(n)) continue;
    if (i > 0 && !seq[i - 1].group && IsOp(seq[i - 1].tok, ".")) continue;                // a column
    if (i + 1 < seq.size() && (seq[i + 1].group || IsOp(seq[i + 1].tok, "."))) continue;  // call or qualifier
    std::string name = NodeName(n);
    if (name == "information_schema_columns" || name == "information_schema_tables" || !ctx.schema.Table(name))
      continue;
    ctx.tables.push_back(name);
    ctx.aliases.emplace(name, name);
    size_t a = i + 1;
    if (a < seq.size() && !seq[a].group && IsWord(seq[a].tok, "as")) ++a;
    if (a < seq.size() && IsIdent(seq[a]) && !(a + 1 < seq.size() && seq[a + 1].group))
      ctx.aliases[NodeName(seq[a])] = name;
  }
}

const ColumnInfo* ColumnAt(const Seq& seq, size_t i, size_t& len, Context& ctx) {
  if (i >= seq.size() || !IsIdent(seq[i])) return nullptr;
  if (i + 2 < seq.size() && IsOp(seq[i + 1].tok, ".") && !seq[i + 1].group && IsIdent(seq[i + 2])) {
    if (i + 3 < seq.size() && seq[i + 3].group) return nullptr;
    len = 3;
    return ctx.Column(NodeName(seq[i]), NodeName(seq[i + 2]));
  }
  if (i + 1 < seq.size() && (seq[i + 1].group || (!seq[i + 1].group && IsOp(seq[i + 1].tok, ".")))) return nullptr;
  len = 1;
  return ctx.Column({}, NodeName(seq[i]));
}

}  // namespace translation
}  // namespace quillon::db::sqlite
