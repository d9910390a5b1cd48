// The T-SQL built-in functions the embedded engine runs. A statement may call only these: SQLite
// has functions of its own (substr, group_concat, printf, typeof, ...) that SQL Server does not,
// and a page that called one would run here and fail on the server. The names are checked on
// the statement as written, before the rewrites add the engine's internal sqlserver_* calls.
#include "db/sqlite/sqlite_builtins.hpp"

#include <set>
#include <string>

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

namespace {

using Names = std::set<std::string, std::less<>>;

// T-SQL functions the engine runs: those RewriteCalls maps (or refuses in its own words), the
// ones SQLite has with SQL Server's meaning, and sqlite_text_functions.cpp.
const Names& Runs() {
  static const Names n = {
      // RewriteCalls
      "isnull", "getdate", "getutcdate", "scope_identity", "ident_current", "len", "charindex", "substring", "left",
      "right", "isnumeric", "datediff", "dateadd", "datepart", "datename", "year", "month", "day", "convert", "cast",
      "patindex", "soundex", "difference", "str", "object_id", "newid", "quotename", "reverse", "rand", "avg",
      // SQLite's, as SQL Server has them
      "upper", "lower", "ltrim", "rtrim", "trim", "replace", "abs", "round", "coalesce", "nullif", "count", "sum",
      "min", "max", "char", "unicode", "iif", "power", "sqrt", "floor", "ceiling", "sign", "exp", "log10", "pi",
      "row_number", "rank", "dense_rank", "ntile", "lag", "lead", "first_value", "last_value",
      // sqlite_text_functions.cpp, and DATALENGTH below
      "replicate", "space", "stuff", "ascii", "datalength"};
  return n;
}

// T-SQL functions and clauses written like calls that the engine cannot run.
const Names& Refused() {
  static const Names n = {"nchar",
                          "concat",
                          "concat_ws",
                          "format",
                          "string_agg",
                          "string_split",
                          "translate",
                          "try_cast",
                          "try_convert",
                          "parse",
                          "try_parse",
                          "choose",
                          "isdate",
                          "eomonth",
                          "datefromparts",
                          "sysdatetime",
                          "switchoffset",
                          "checksum",
                          "binary_checksum",
                          "count_big",
                          "stdev",
                          "stdevp",
                          "var",
                          "varp",
                          "object_name",
                          "db_name",
                          "db_id",
                          "user_name",
                          "suser_sname",
                          "host_name",
                          "col_length",
                          "col_name",
                          "ident_seed",
                          "ident_incr",
                          "error_message",
                          "error_number",
                          "log",
                          "square",
                          "atn2",
                          "cot",
                          "degrees",
                          "radians",
                          "cos",
                          "sin",
                          "tan",
                          "acos",
                          "asin",
                          "atan",
                          "newsequentialid"};
  return n;
}

// T-SQL clauses and table sources written like calls.
const Names& Clauses() {
  static const Names n = {"pivot",       "unpivot",  "rollup",        "cube",       "grouping",
                          "tablesample", "option",   "openquery",     "openrowset", "opendatasource",
                          "openxml",     "contains", "containstable", "freetext",   "freetexttable"};
  return n;
}

// Words that take a parenthesised group without being a call.
bool TakesGroup(std::string_view w) { return OneOf(w, {"over", "filter", "within", "any", "some"}); }

// seq[i] (a word before a group) names a table or a common table expression, not a function.
bool NamesTable(const Seq& seq, size_t i) {
  if (i > 0 && !seq[i - 1].group &&
      (IsOp(seq[i - 1].tok, ".") ||
       OneOf(seq[i - 1].tok.key, {"into", "from", "join", "update", "table", "view", "insert", "apply"})))
    return true;
  return i + 3 < seq.size() && !seq[i + 2].group && IsWord(seq[i + 2].tok, "as") && seq[i + 3].group;  // c (x) AS (
}

void CheckCall(const std::string& fn, const Node& name) {
  if (Runs().count(fn)) return;
  if (Refused().count(fn)) throw NotSupported("function " + name.tok.text);
  if (Clauses().count(fn)) throw NotSupported(name.tok.text + " (...)");
  throw Error(err::kDatabase, "'" + name.tok.text + "' is not a recognized built-in function name.", kSource);
}

}  // namespace

void CheckFunctionNames(const Seq& seq) {
  for (size_t i = 0; i < seq.size(); ++i) {
    const Node& n = seq[i];
    if (n.group) {
      CheckFunctionNames(n.kids);
      continue;
    }
    if (!IsCall(seq, i)) continue;
    const std::string& fn = n.tok.key;
    const Seq& args = seq[i + 1].kids;
    if ((IsKeyword(fn) && !OneOf(fn, {"left", "right", "convert", "cast"})) || TakesGroup(fn) || NamesTable(seq, i))
      continue;
    CheckCall(fn, n);
    ++i;  // the arguments, without the type names of CONVERT and CAST
    if (fn == "convert") {
      std::vector<Seq> parts = SplitCommas(args);
      for (size_t p = 1; p < parts.size(); ++p) CheckFunctionNames(parts[p]);
    } else if (fn == "cast") {
      size_t as = 0;
      while (as < args.size() && !(!args[as].group && IsWord(args[as].tok, "as"))) ++as;
      CheckFunctionNames(Seq(args.begin(), args.begin() + static_cast<long>(as)));
    } else {
      CheckFunctionNames(args);
    }
  }
}

void RewriteDataLength(Seq& seq, Context& ctx) {
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group) {
      RewriteDataLength(seq[i].kids, ctx);
      continue;
    }
    if (!IsCall(seq, i) || seq[i].tok.key != "datalength") continue;
    Seq& args = seq[i + 1].kids;
    if (args.empty() || SplitCommas(args).size() != 1)
      throw Error(err::kDatabase, "The datalength function requires 1 argument(s).", kSource);
    std::string type;
    size_t len = 0;
    if (args.size() == 1 && !args[0].group && args[0].tok.kind == Token::String)
      type = args[0].tok.national ? "nvarchar" : "varchar";
    else if (const ColumnInfo* c = ColumnAt(args, 0, len, ctx); c && len == args.size())
      type = c->type;
    args.push_back(MakeOp(","));
    args.push_back(MakeString(type));
    seq[i].tok.text = seq[i].tok.key = "sqlserver_datalength";
  }
}

}  // namespace quillon::db::sqlite::translation
