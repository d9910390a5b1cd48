// The SQL Server dialect translator's DDL: CREATE TABLE with its column definitions and
// table constraints, CREATE and DROP INDEX, and ALTER TABLE ... ADD column.
#include "db/sqlite/sqlite_ddl.hpp"

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

namespace {

bool IsTextType(std::string_view t) {
  return OneOf(t, {"varchar", "nvarchar", "char", "nchar", "text", "ntext", "sysname"});
}

bool IsMaxLength(const Node& n) { return n.group && n.kids.size() == 1 && IsWord(n.kids[0].tok, "max"); }

// The type name of `type(max)`: SQLite takes only numbers in a type's parentheses, so the
// whole name is quoted ("varchar(max)"), which keeps the type's affinity and its length for
// information_schema.
Node MaxTypeName(const Node& type) {
  Node n = type;
  n.tok.kind = Token::Name;
  n.tok.key = type.tok.key + "(max)";
  n.tok.text = "\"" + n.tok.key + "\"";
  return n;
}

// True when `e` is exactly the clock: getdate() (as RewriteCalls names it) or CURRENT_TIMESTAMP,
// which SQL Server reads as getdate(), in any number of parentheses.
bool IsClock(const Seq& e) {
  if (e.size() == 1 && e[0].group) return IsClock(e[0].kids);
  if (e.size() == 1) return IsWord(e[0].tok, "current_timestamp");
  return e.size() == 2 && IsWord(e[0].tok, "sqlserver_getdate") && IsCall(e, 0) && e[1].kids.empty();
}

// One column definition or table constraint of CREATE TABLE.
Seq TranslateColumnDef(Seq def, bool& hasIdentity, std::string& identityColumn, std::vector<std::string>& pkColumns) {
  if (def.empty()) return def;
  auto dropWords = [&](std::initializer_list<std::string_view> words) {
    std::erase_if(def, [&](const Node& n) { return !n.group && n.tok.kind == Token::Word && OneOf(n.tok.key, words); });
  };
  dropWords({"clustered", "nonclustered"});
  // Table constraints.
  size_t at = 0;
  if (IsWord(def[0].tok, "constraint") && def.size() > 2) at = 2;
  if (at < def.size() && IsWord(def[at].tok, "primary")) {
    for (const Seq& c : SplitCommas(def.back().kids))
      if (!c.empty()) pkColumns.push_back(NodeName(c[0]));
    return def;
  }
  if (at < def.size() && def[at].tok.kind == Token::Word && OneOf(def[at].tok.key, {"unique", "foreign", "check"}))
    return def;             // as written
  if (at == 2) return def;  // CONSTRAINT name DEFAULT ... on its own is not T-SQL; keep as is
  // Column: name type [(n)] options...
  if (def.size() < 2) throw Syntax(def[0].tok.text);
  const std::string column = NodeName(def[0]);
  std::string type = def[1].tok.key;
  size_t typeEnd = 2;
  if (typeEnd < def.size() && def[typeEnd].group) {
    if (IsMaxLength(def[typeEnd])) {
      def[1] = MaxTypeName(def[1]);
      def.erase(def.begin() + 2);
    } else
      ++typeEnd;
  }
  bool identity = false;
  bool hasCollate = false;
  for (size_t k = typeEnd; k < def.size(); ++k) {
    if (def[k].group) continue;
    if (IsWord(def[k].tok, "identity")) {
      identity = true;
      if (k + 1 < def.size() && def[k + 1].group) {
        std::vector<Seq> a = SplitCommas(def[k + 1].kids);
        if (a.size() != 2 || a[0].size() != 1 || a[1].size() != 1 || a[0][0].tok.key != "1" || a[1][0].tok.key != "1")
          throw NotSupported("IDENTITY with a seed or increment other than (1,1)");
        def.erase(def.begin() + static_cast<long>(k) + 1);
      }
      def.erase(def.begin() + static_cast<long>(k));
      --k;
      continue;
    }
    if (IsWord(def[k].tok, "collate") && k + 1 < def.size()) {
      hasCollate = true;
      const std::string name = Lower(def[k + 1].tok.key);
      Node c = MakeWord(name.find("_cs") != std::string::npos || name.find("bin") != std::string::npos ? "BINARY"
                                                                                                       : kCollation);
      def[k + 1] = c;
    }
    if (IsWord(def[k].tok, "default") && k + 1 < def.size()) {
      // The clock becomes the local time in the canonical datetime form computed by SQLite
      // itself, so that a row added by any SQLite host gets it without the engine's functions.
      size_t width = 0;
      if (IsClock({def[k + 1]}))
        width = 1;
      else if (k + 2 < def.size() && IsClock({def[k + 1], def[k + 2]}))
        width = 2;
      if (width) {
        Node now = MakeWord(kLocalNowDefault);
        now.tok.space = false;
        def.erase(def.begin() + static_cast<long>(k) + 1, def.begin() + static_cast<long>(k + 1 + width));
        def.insert(def.begin() + static_cast<long>(k) + 1, MakeGroup({std::move(now)}, true));
        continue;
      }
    }
    if (IsWord(def[k].tok, "default") && k + 1 < def.size() && IsCall(def, k + 1)) {
      // DEFAULT f(...) -> DEFAULT (f(...)): SQLite wants expressions in parentheses.
      Seq call{def[k + 1], def[k + 2]};
      call.front().tok.space = false;
      Node g = MakeGroup(std::move(call), true);
      def.erase(def.begin() + static_cast<long>(k) + 1, def.begin() + static_cast<long>(k) + 3);
      def.insert(def.begin() + static_cast<long>(k) + 1, std::move(g));
    }
  }
  if (identity) {
    if (hasIdentity) throw NotSupported("a second IDENTITY column");
    if (!OneOf(type, {"int", "integer", "bigint", "smallint", "tinyint", "numeric", "decimal"}))
      throw NotSupported("IDENTITY on type " + type);
    hasIdentity = true;
    identityColumn = column;
    // name INTEGER PRIMARY KEY AUTOINCREMENT [other options without PRIMARY KEY]
    Seq out{def[0], MakeWord("INTEGER"), MakeWord("PRIMARY"), MakeWord("KEY"), MakeWord("AUTOINCREMENT")};
    for (size_t k = typeEnd; k < def.size(); ++k) {
      if (!def[k].group && (IsWord(def[k].tok, "primary") || IsWord(def[k].tok, "key"))) continue;
      out.push_back(def[k]);
    }
    return out;
  }
  if (IsTextType(type) && !hasCollate) {
    def.insert(def.begin() + static_cast<long>(typeEnd), {MakeWord("COLLATE"), MakeWord(kCollation)});
  }
  return def;
}

}  // namespace

Statement TranslateCreateTable(Seq seq) {
  // CREATE TABLE name ( defs ) [ON [PRIMARY]] [TEXTIMAGE_ON ...]
  size_t g = 0;
  while (g < seq.size() && !seq[g].group) ++g;
  if (g >= seq.size()) throw Syntax("create table");
  std::vector<Seq> defs = SplitCommas(seq[g].kids);
  bool hasIdentity = false;
  std::string identityColumn;
  std::vector<std::string> pk;
  for (Seq& d : defs) d = TranslateColumnDef(std::move(d), hasIdentity, identityColumn, pk);
  if (hasIdentity && !pk.empty()) {
    if (pk.size() != 1 || pk[0] != identityColumn) throw NotSupported("a PRIMARY KEY beside the IDENTITY column");
    std::erase_if(defs, [](const Seq& d) {
      size_t at = !d.empty() && IsWord(d[0].tok, "constraint") ? 2 : 0;
      return at < d.size() && IsWord(d[at].tok, "primary");
    });
  }
  seq[g].kids = JoinCommas(std::move(defs));
  seq.erase(seq.begin() + static_cast<long>(g) + 1, seq.end());  // ON [PRIMARY] and storage options
  Statement st;
  st.kind = Statement::Ddl;
  Emit(seq, st.sql);
  return st;
}

Statement TranslateCreateIndex(Seq seq) {
  std::erase_if(
      seq, [](const Node& n) { return !n.group && (IsWord(n.tok, "clustered") || IsWord(n.tok, "nonclustered")); });
  // Drop INCLUDE (...) and WITH (...) options after the column list.
  size_t on = 0;
  for (size_t k = 0; k < seq.size(); ++k)
    if (!seq[k].group && IsWord(seq[k].tok, "on")) {
      on = k;
      break;
    }
  if (!on) throw Syntax("create index");
  size_t cols = on + 1;
  while (cols < seq.size() && !seq[cols].group) ++cols;
  if (cols >= seq.size()) throw Syntax("create index");
  for (Node& c : seq[cols].kids)
    if (!c.group && c.tok.kind == Token::Word && OneOf(c.tok.key, {"asc", "desc"})) c.tok.space = true;
  size_t end = cols + 1;
  if (end < seq.size() && IsWord(seq[end].tok, "where")) throw NotSupported("filtered index");
  seq.erase(seq.begin() + static_cast<long>(end), seq.end());
  Statement st;
  st.kind = Statement::Ddl;
  Emit(seq, st.sql);
  return st;
}

Statement TranslateDropIndex(const Seq& seq) {
  Seq out{seq[0], seq[1]};
  if (seq.size() >= 5 && IsOp(seq[3].tok, "."))
    out.push_back(seq[4]);
  else if (seq.size() >= 3)
    out.push_back(seq[2]);
  out.back().tok.space = true;
  Statement st;
  st.kind = Statement::Ddl;
  Emit(out, st.sql);
  return st;
}

Statement TranslateAlterTableAddColumn(const std::vector<Token>& toks) {
  std::vector<Token> t(toks);
  if (t.size() > 4 && IsOp(t[3], ".")) {
    if (Lower(t[2].key) != "dbo") throw NotSupported("ALTER TABLE of a table in schema " + t[2].text);
    t.erase(t.begin() + 2, t.begin() + 4);  // dbo.table
    t[2].space = true;
  }
  Token c;
  c.kind = Token::Word;
  c.text = "COLUMN";
  c.key = "column";
  c.space = true;
  t.insert(t.begin() + 4, c);
  Seq seq = BuildTree(t);
  // ALTER TABLE name ADD COLUMN column type: a text type at [6] takes the collation.
  constexpr size_t kType = 6;
  if (kType < seq.size() && !seq[kType].group && seq[kType].tok.kind == Token::Word) {
    const std::string type = seq[kType].tok.key;
    size_t at = kType + 1;
    if (at < seq.size() && IsMaxLength(seq[at])) {
      seq[kType] = MaxTypeName(seq[kType]);
      seq.erase(seq.begin() + static_cast<long>(at));
    } else if (at < seq.size() && seq[at].group) {
      ++at;
    }
    // The collation given, as SQLite names it (case-sensitive and binary ones compare bytes),
    // else the case-insensitive one.
    size_t collate = at;
    while (collate + 1 < seq.size() && !(!seq[collate].group && IsWord(seq[collate].tok, "collate"))) ++collate;
    if (IsTextType(type) && collate + 1 < seq.size()) {
      const std::string name = Lower(seq[collate + 1].tok.key);
      const bool exact = name.find("_cs") != std::string::npos || name.find("bin") != std::string::npos;
      seq[collate + 1] = MakeWord(exact ? "BINARY" : kCollation);
    } else if (IsTextType(type)) {
      seq.insert(seq.begin() + static_cast<long>(at), {MakeWord("COLLATE"), MakeWord(kCollation)});
    }
  }
  Statement st;
  st.kind = Statement::Ddl;
  Emit(seq, st.sql);
  return st;
}

}  // namespace quillon::db::sqlite::translation
