// The SQL Server dialect translator's entry point: recognises what a statement is (a query,
// a write, DDL, a transaction statement, or one the embedded engine cannot run) and runs the
// rewrites it needs. The parts live beside it: sqlite_tokenizer, sqlite_parser (batches and
// the tree), sqlite_schema (column types), sqlite_rewriter and sqlite_ddl.
#include "db/sqlite/sqlite_translator.hpp"

#include <set>

#include "db/sqlite/embedded_procedures.hpp"
#include "db/sqlite/sqlite_builtins.hpp"
#include "db/sqlite/sqlite_chains.hpp"
#include "db/sqlite/sqlite_ddl.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_rewriter.hpp"
#include "db/sqlite/sqlite_schema.hpp"
#include "db/sqlite/sqlite_statements.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"
#include "db/sqlite/sqlite_types.hpp"

namespace quillon::db::sqlite {

using namespace translation;

namespace {

// information_schema.tables -> the per-connection view. Runs before RewriteNames, which maps
// information_schema.columns and refuses every other view of the schema.
void RewriteInformationSchemaTables(Seq& seq) {
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group) {
      RewriteInformationSchemaTables(seq[i].kids);
      continue;
    }
    if (i + 2 < seq.size() && IsIdent(seq[i]) && NodeName(seq[i]) == "information_schema" && !seq[i + 1].group &&
        IsOp(seq[i + 1].tok, ".") && IsIdent(seq[i + 2]) && NodeName(seq[i + 2]) == "tables") {
      Node view = MakeWord("information_schema_tables");
      view.tok.space = seq[i].tok.space;
      seq.erase(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(i) + 3);
      seq[i] = std::move(view);
    }
  }
}

}  // namespace

Statement Translate(const std::vector<Token>& toks, Schema& schema) {
  Statement st;
  if (toks.empty()) return st;
  const Token& t0 = toks[0];
  auto word = [&](size_t i) -> std::string {
    return i < toks.size() && toks[i].kind == Token::Word ? toks[i].key : "";
  };
  const std::string w0 = word(0), w1 = word(1);
  if (t0.kind != Token::Word && !IsOp(t0, "(")) throw Syntax(t0.text);

  if (w0 == "set") {
    static const std::set<std::string, std::less<>> harmless = {
        "nocount",    "ansi_nulls", "quoted_identifier", "ansi_padding", "ansi_warnings", "concat_null_yields_null",
        "arithabort", "xact_abort", "ansi_null_dflt_on"};
    if (toks.size() == 3 && harmless.count(w1) && (word(2) == "on" || word(2) == "off")) return st;  // nothing to do
    throw NotSupported("SET " + (toks.size() > 1 ? toks[1].text : std::string()));
  }
  if (w0 == "begin") {
    if (toks.size() <= 2 && (toks.size() == 1 || w1 == "tran" || w1 == "transaction")) {
      st.kind = Statement::Begin;
      st.sql = "BEGIN IMMEDIATE";
      return st;
    }
    throw NotSupported(w1 == "tran" || w1 == "transaction" ? "BEGIN TRANSACTION with a name" : "BEGIN " + toks[1].text);
  }
  if (w0 == "commit" || w0 == "rollback") {
    if (toks.size() > 2 || (toks.size() == 2 && w1 != "tran" && w1 != "transaction" && w1 != "work"))
      throw NotSupported(toks[0].text + " with a name");
    st.kind = w0 == "commit" ? Statement::Commit : Statement::Rollback;
    st.sql = w0 == "commit" ? "COMMIT" : "ROLLBACK";
    return st;
  }
  if (OneOf(w0, {"open", "fetch", "close", "deallocate"})) throw NotSupported("cursors (" + t0.text + ")");
  // SQLite's own statements are no part of the dialect: they would open or write files the
  // batch names (ATTACH, VACUUM INTO) or change how the file is kept (PRAGMA). The checks and
  // the change counter, which only read, are the exception.
  const bool reads =
      w0 == "pragma" && toks.size() == 2 && OneOf(w1, {"integrity_check", "quick_check", "data_version"});
  if (OneOf(w0, {"attach", "detach", "pragma", "vacuum", "reindex", "analyze"}) && !reads)
    throw NotSupported(t0.text +
                       " statements (SQLite's own; of PRAGMA only integrity_check, quick_check and data_version)");
  if (OneOf(w0, {"dbcc", "bulk", "revoke", "deny", "kill", "backup", "restore", "checkpoint", "reconfigure", "readtext",
                 "writetext", "updatetext"}))
    throw NotSupported(t0.text + " statements");
  if (OneOf(w0, {"declare", "if",     "exec",     "execute", "print",     "while", "use",
                 "merge",   "return", "grant",    "alter",   "raiserror", "throw", "waitfor",
                 "goto",    "break",  "continue", "open",    "close",     "fetch", "deallocate"})) {
    const size_t add = toks.size() > 4 && IsOp(toks[3], ".") ? 5 : 3;  // ALTER TABLE [dbo.]t ADD
    if (w0 == "alter" && w1 == "table" && toks.size() > add + 1 && word(add) == "add" &&
        !OneOf(word(add + 1), {"constraint", "primary", "foreign", "unique", "check"}))
      return TranslateAlterTableAddColumn(toks);
    throw NotSupported(w0 == "alter" ? "ALTER statements other than ALTER TABLE ... ADD column"
                                     : toks[0].text + " statements");
  }
  if (w0 == "truncate" && w1 == "table" && (toks.size() == 3 || (toks.size() == 5 && IsOp(toks[3], ".")))) {
    const Token& table = toks.back();  // [dbo.]table
    st.kind = Statement::Write;
    st.sql = "DELETE FROM " + table.text;
    st.truncateTable = Lower(table.key);
    return st;
  }
  if ((w0 == "create" || w0 == "drop") && (w1 == "procedure" || w1 == "proc")) {
    // The embedded backend's procedures are compiled in; creating one that exists is a no-op.
    std::string name = toks.size() > 2 ? (toks[2].kind == Token::Name ? toks[2].key : toks[2].text) : "";
    if (toks.size() > 4 && IsOp(toks[3], ".")) name = toks[4].kind == Token::Name ? toks[4].key : toks[4].text;
    if (!name.empty() && FindEmbeddedProcedure(name)) return st;
    throw NotSupported(std::string(w0 == "create" ? "CREATE" : "DROP") + " PROCEDURE " + name +
                       " (no embedded procedure of that name)");
  }
  if (w0 == "create" && OneOf(w1, {"trigger", "function", "schema", "type", "synonym"}))
    throw NotSupported("CREATE " + toks[1].text);

  Seq seq = BuildTree(toks);
  RewriteInformationSchemaTables(seq);
  RewriteNames(seq);
  if (w0 == "create" && w1 == "table") {
    RewriteCalls(seq);
    return TranslateCreateTable(std::move(seq));
  }
  if (w0 == "create" && (w1 == "index" || w1 == "unique" || w1 == "clustered" || w1 == "nonclustered"))
    return TranslateCreateIndex(std::move(seq));
  if (w0 == "drop" && w1 == "index") return TranslateDropIndex(seq);

  CollapseParentheses(seq);
  if (w0 == "select")
    for (const Node& n : seq)
      if (!n.group && IsWord(n.tok, "into")) throw NotSupported("SELECT ... INTO (a table made from a query)");
  Context ctx{schema, {}, {}};
  CollectTables(seq, ctx);
  DropTableHints(seq);
  CheckFunctionNames(seq);
  RewriteDataLength(seq, ctx);
  RewriteCalls(seq);
  RewriteSelectAliases(seq);
  RewriteTop(seq);
  RewritePlus(seq, ctx);
  RewriteTypes(seq, ctx);
  if (w0 == "insert") {
    st.kind = Statement::Insert;
    RewriteInsertValues(seq, ctx, st);
  } else if (w0 == "update") {
    st.kind = Statement::Write;
    RewriteUpdateValues(seq, ctx);
    RewriteUpdateFrom(seq);
  } else if (w0 == "delete") {
    st.kind = Statement::Write;
    RewriteDeleteFrom(seq);
  } else if (w0 == "create" || w0 == "drop") {
    st.kind = Statement::Ddl;
  } else {
    st.kind = Statement::Query;
    st.columnTypes = ResultTypes(seq, ctx);
  }
  Emit(seq, st.sql);
  return st;
}

}  // namespace quillon::db::sqlite
