// Translation of SQL Server statements into SQLite statements. The statement is tokenised,
// grouped into a tree by parentheses, rewritten in a few passes and written out again.
#include "db/sqlite/sqlite_translator.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include "db/sqlite/embedded_procedures.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "core/text.hpp"

namespace quillon::db::sqlite {

const char* const kInformationSchemaView =
    "CREATE TEMP VIEW IF NOT EXISTS information_schema_columns AS "
    "SELECT 'main' AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, "
    "m.name COLLATE sqlserver_ci AS TABLE_NAME, p.name COLLATE sqlserver_ci AS COLUMN_NAME, "
    "p.cid + 1 AS ORDINAL_POSITION, p.dflt_value AS COLUMN_DEFAULT, "
    "CASE WHEN p.\"notnull\" THEN 'NO' ELSE 'YES' END AS IS_NULLABLE, "
    "sqlserver_type_name(p.type) AS DATA_TYPE, sqlserver_type_length(p.type) AS CHARACTER_MAXIMUM_LENGTH "
    "FROM main.sqlite_schema m JOIN pragma_table_info(m.name, 'main') p "
    "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!'";

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}


Error Syntax(std::string_view near) {
  return Error(err::kDatabase, "Incorrect syntax near '" + std::string(near) + "'.", kSource);
}

// --- Tokenizer ------------------------------------------------------------------------

struct Lexed {
  Token tok;
  bool lineStart = false;  // first token on its line
  bool lineEnd = false;    // last token on its line
};

bool WordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool WordChar(char c) { return WordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#' || c == '@'; }

std::vector<Lexed> Tokenize(std::string_view s) {
  std::vector<Lexed> out;
  size_t i = 0;
  bool space = false, newline = true;
  auto push = [&](Token::Kind k, std::string text, std::string key) {
    Lexed l;
    l.tok.kind = k;
    l.tok.text = std::move(text);
    l.tok.key = std::move(key);
    l.tok.space = space || out.empty();
    l.lineStart = newline;
    out.push_back(std::move(l));
    space = false;
    newline = false;
  };
  auto markNewline = [&]() {
    if (!out.empty()) out.back().lineEnd = true;
    newline = true;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n' || c == '\r') { markNewline(); space = true; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') { space = true; ++i; continue; }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int depth = 0;
      do {
        if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '*') { ++depth; i += 2; }
        else if (i + 1 < s.size() && s[i] == '*' && s[i + 1] == '/') { --depth; i += 2; }
        else { if (s[i] == '\n') markNewline(); ++i; }
      } while (depth > 0 && i < s.size());
      if (depth > 0) throw Error(err::kDatabase, "Missing end comment mark '*/'.", kSource);
      space = true;
      continue;
    }
    const bool national = (c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'';
    if (c == '\'' || national) {
      size_t j = i + (national ? 2 : 1);
      std::string value;
      for (;;) {
        if (j >= s.size()) throw Error(err::kDatabase, "Unclosed quotation mark after the character string '" + value + "'.", kSource);
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') { value.push_back('\''); j += 2; continue; }
          ++j;
          break;
        }
        value.push_back(s[j++]);
      }
      std::string lit(s.substr(i + (national ? 1 : 0), j - i - (national ? 1 : 0)));
      push(Token::String, std::move(lit), std::move(value));
      i = j;
      continue;
    }
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      size_t j = i + 1;
      std::string name;
      for (;;) {
        if (j >= s.size()) throw Error(err::kDatabase, "Unclosed quotation mark before the name '" + name + "'.", kSource);
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close) { name.push_back(close); j += 2; continue; }
          ++j;
          break;
        }
        name.push_back(s[j++]);
      }
      std::string quoted = "\"";
      for (char ch : name) {
        quoted.push_back(ch);
        if (ch == '"') quoted.push_back('"');
      }
      quoted.push_back('"');
      push(Token::Name, std::move(quoted), std::move(name));
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) throw NotSupported("binary literal (0x...)");
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') { ++j; while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j; }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      if (j < s.size() && WordStart(s[j])) throw Syntax(s.substr(i, j - i + 1));
      std::string num(s.substr(i, j - i));
      push(Token::Number, num, num);
      i = j;
      continue;
    }
    if (c == '@') {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '@') ++j;
      while (j < s.size() && WordChar(s[j])) ++j;
      std::string v(s.substr(i, j - i));
      push(Token::Variable, v, Lower(v));
      i = j;
      continue;
    }
    if (c == '#') throw NotSupported("temporary table names (#name)");
    if (WordStart(c)) {
      size_t j = i;
      while (j < s.size() && WordChar(s[j])) ++j;
      std::string w(s.substr(i, j - i));
      if (w.find('#') != std::string::npos || w.find('@') != std::string::npos) throw Syntax(w);
      push(Token::Word, w, Lower(w));
      i = j;
      continue;
    }
    static const char* const kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||"};
    bool two = false;
    for (const char* op : kTwo)
      if (i + 1 < s.size() && s[i] == op[0] && s[i + 1] == op[1]) {
        std::string o(op);
        if (o == "!<") o = ">=";
        if (o == "!>") o = "<=";
        push(Token::Op, o, o);
        i += 2;
        two = true;
        break;
      }
    if (two) continue;
    if (std::string_view("(),.;+-*/%=<>&|^~").find(c) != std::string_view::npos) {
      push(Token::Op, std::string(1, c), std::string(1, c));
      ++i;
      continue;
    }
    if (c == '?' || c == ':' || c == '$') throw NotSupported(std::string("parameter marker '") + c + "'");
    throw Syntax(std::string(1, c));
  }
  if (!out.empty()) out.back().lineEnd = true;
  return out;
}

bool IsWord(const Token& t, std::string_view w) { return t.kind == Token::Word && t.key == w; }
bool IsOp(const Token& t, std::string_view o) { return t.kind == Token::Op && t.key == o; }

bool OneOf(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// --- Splitting a batch ------------------------------------------------------------------

bool StatementKeyword(const Token& t) {
  return t.kind == Token::Word &&
         OneOf(t.key, {"select", "insert", "update", "delete", "set", "create", "drop", "alter", "with", "exec",
                       "execute", "declare", "if", "begin", "commit", "rollback", "print", "truncate", "merge",
                       "use", "while", "return", "grant"});
}

}  // namespace

std::vector<std::vector<Token>> SplitBatch(std::string_view sql) {
  std::vector<Lexed> lexed = Tokenize(sql);
  std::vector<std::vector<Token>> out;
  std::vector<Token> cur;
  int depth = 0;
  // Facts about the statement being collected, at the outer level.
  std::string first, second;
  bool seenValuesOrSelect = false, seenSet = false, seenDml = false;
  auto flush = [&]() {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
    first.clear();
    second.clear();
    seenValuesOrSelect = seenSet = seenDml = false;
  };
  for (size_t i = 0; i < lexed.size(); ++i) {
    const Token& t = lexed[i].tok;
    if (depth == 0 && IsOp(t, ";")) { flush(); continue; }
    if (depth == 0 && IsWord(t, "go") && lexed[i].lineStart &&
        (lexed[i].lineEnd || (i + 1 < lexed.size() && lexed[i + 1].tok.kind == Token::Number && lexed[i + 1].lineEnd))) {
      if (!lexed[i].lineEnd) ++i;  // "GO n": the count is not supported beyond one run
      flush();
      continue;
    }
    if (depth == 0 && !cur.empty() && StatementKeyword(t)) {
      const Token& prev = cur.back();
      bool split = true;
      if (prev.kind == Token::Word && OneOf(prev.key, {"union", "all", "except", "intersect", "for", "as", "not", "exists"}))
        split = false;
      else if (prev.kind == Token::Word && OneOf(prev.key, {"on", "delete", "update"}) &&
               OneOf(t.key, {"delete", "update", "set"}) && first != "set")
        split = false;  // ON DELETE SET NULL, ON UPDATE CASCADE
      else if (first == "insert" && t.key == "select" && !seenValuesOrSelect) split = false;
      else if (first == "insert" && OneOf(t.key, {"exec", "execute"}) && !seenValuesOrSelect) split = false;
      else if (first == "update" && t.key == "set" && !seenSet) split = false;
      else if (first == "with" && OneOf(t.key, {"select", "insert", "update", "delete"}) && !seenDml) split = false;
      else if (first == "alter" && OneOf(t.key, {"alter", "drop", "set"})) split = false;
      else if (first == "create" && OneOf(second, {"procedure", "proc", "trigger", "function", "view"})) split = false;
      else if (first == "begin" && OneOf(t.key, {"transaction", "tran"})) split = false;
      else if (t.key == "with" && i + 1 < lexed.size() && IsOp(lexed[i + 1].tok, "(")) split = false;  // table hint
      if (split) flush();
    }
    if (IsOp(t, "(")) ++depth;
    if (IsOp(t, ")") && depth > 0) --depth;
    if (depth == 0 && t.kind == Token::Word) {
      if (first.empty()) first = t.key;
      else if (second.empty()) second = t.key;
      if (t.key == "values" || (t.key == "select" && !cur.empty())) seenValuesOrSelect = true;
      if (t.key == "set") seenSet = true;
      if (first == "with" && OneOf(t.key, {"select", "insert", "update", "delete"})) seenDml = true;
    }
    cur.push_back(t);
  }
  flush();
  return out;
}

namespace {

// --- Tree -------------------------------------------------------------------------------

struct Node {
  Token tok;
  bool group = false;  // "(" ... ")": the children are the inside
  std::vector<Node> kids;
};
using Seq = std::vector<Node>;

Node MakeWord(std::string w) {
  Node n;
  n.tok.kind = Token::Word;
  n.tok.key = Lower(w);
  n.tok.text = std::move(w);
  n.tok.space = true;
  return n;
}
Node MakeOp(std::string o, bool space = false) {
  Node n;
  n.tok.kind = Token::Op;
  n.tok.text = o;
  n.tok.key = std::move(o);
  n.tok.space = space;
  return n;
}
Node MakeString(std::string_view value) {
  Node n;
  n.tok.kind = Token::String;
  n.tok.key = std::string(value);
  n.tok.text = "'";
  for (char c : value) {
    n.tok.text.push_back(c);
    if (c == '\'') n.tok.text.push_back('\'');
  }
  n.tok.text.push_back('\'');
  n.tok.space = true;
  return n;
}
Node MakeGroup(Seq kids, bool space = false) {
  Node n;
  n.group = true;
  n.tok.kind = Token::Op;
  n.tok.text = n.tok.key = "(";
  n.tok.space = space;
  n.kids = std::move(kids);
  return n;
}

// Deeper parentheses, or longer chains of '+' and '-', than these are refused: the passes over
// the tree recurse, a chain is folded into one nested term per operand, and the engine's own
// parser gives up at about these sizes or earlier.
constexpr size_t kMaxNesting = 256;
constexpr size_t kMaxChain = 1000;

Error NestedTooDeeply() {
  return Error(err::kDatabase,
               "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller "
               "queries.",
               kSource);
}

Seq BuildTree(const std::vector<Token>& toks) {
  std::vector<Seq> stack(1);
  std::vector<Token> opens;
  for (const Token& t : toks) {
    if (IsOp(t, "(")) {
      if (opens.size() >= kMaxNesting) throw NestedTooDeeply();
      opens.push_back(t);
      stack.emplace_back();
    } else if (IsOp(t, ")")) {
      if (opens.empty()) throw Syntax(")");
      Node g;
      g.group = true;
      g.tok = opens.back();
      opens.pop_back();
      g.kids = std::move(stack.back());
      stack.pop_back();
      stack.back().push_back(std::move(g));
    } else {
      Node n;
      n.tok = t;
      stack.back().push_back(std::move(n));
    }
  }
  if (!opens.empty()) throw Syntax("(");
  return std::move(stack.front());
}

void Emit(const Seq& seq, std::string& out) {
  for (const Node& n : seq) {
    if (n.tok.space && !out.empty() && out.back() != ' ' && out.back() != '(') out.push_back(' ');
    if (n.group) {
      out.push_back('(');
      Emit(n.kids, out);
      out.push_back(')');
    } else {
      out.append(n.tok.text);
    }
  }
}

// Splits a sequence at its top-level commas.
std::vector<Seq> SplitCommas(const Seq& seq) {
  std::vector<Seq> parts(1);
  for (const Node& n : seq) {
    if (!n.group && IsOp(n.tok, ",")) parts.emplace_back();
    else parts.back().push_back(n);
  }
  return parts;
}

Seq JoinCommas(std::vector<Seq> parts) {
  Seq out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(MakeOp(","));
    for (Node& n : parts[i]) out.push_back(std::move(n));
  }
  return out;
}

bool IsCall(const Seq& seq, size_t i) {
  return i + 1 < seq.size() && seq[i].tok.kind == Token::Word && !seq[i].group && seq[i + 1].group;
}

const std::set<std::string, std::less<>>& Keywords() {
  static const std::set<std::string, std::less<>> k = {
      "select", "from", "where", "and", "or", "not", "on", "join", "left", "right", "inner", "outer", "cross",
      "full", "group", "order", "by", "having", "as", "in", "is", "null", "like", "between", "case", "when",
      "then", "else", "end", "union", "all", "distinct", "top", "insert", "into", "values", "update", "set",
      "delete", "exists", "asc", "desc", "limit", "with", "escape", "collate", "except", "intersect", "create",
      "table", "index", "drop", "alter", "primary", "key", "default", "unique", "references", "constraint",
      "check", "foreign", "natural", "using", "offset", "cast", "convert"};
  return k;
}

// --- Column resolution --------------------------------------------------------------------

enum class Kind { Unknown, Text, Number, Date };

struct Context {
  Schema& schema;
  std::map<std::string, std::string> aliases;  // alias or table name (lower) -> table (lower)
  std::vector<std::string> tables;             // tables named in the statement

  const ColumnInfo* Column(std::string_view qualifier, std::string_view column) {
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
};

std::string NodeName(const Node& n) {
  return n.tok.kind == Token::Name ? Lower(n.tok.key) : n.tok.key;
}
bool IsIdent(const Node& n) {
  return !n.group && (n.tok.kind == Token::Name || (n.tok.kind == Token::Word && !Keywords().count(n.tok.key)));
}

void CollectTables(const Seq& seq, Context& ctx) {
  for (size_t i = 0; i < seq.size(); ++i) {
    const Node& n = seq[i];
    if (n.group) { CollectTables(n.kids, ctx); continue; }
    if (!IsIdent(n)) continue;
    if (i > 0 && !seq[i - 1].group && IsOp(seq[i - 1].tok, ".")) continue;  // a column
    if (i + 1 < seq.size() && (seq[i + 1].group || IsOp(seq[i + 1].tok, "."))) continue;  // call or qualifier
    std::string name = NodeName(n);
    if (name == "information_schema_columns" || !ctx.schema.Table(name)) continue;
    ctx.tables.push_back(name);
    ctx.aliases.emplace(name, name);
    size_t a = i + 1;
    if (a < seq.size() && !seq[a].group && IsWord(seq[a].tok, "as")) ++a;
    if (a < seq.size() && IsIdent(seq[a]) && !(a + 1 < seq.size() && seq[a + 1].group))
      ctx.aliases[NodeName(seq[a])] = name;
  }
}

// Column reference at seq[i] ("col" or "q.col"); sets `len` to the nodes it takes.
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

Kind KindOfColumn(const ColumnInfo* c) {
  if (!c) return Kind::Unknown;
  if (c->IsDate()) return Kind::Date;
  if (c->IsText()) return Kind::Text;
  if (c->IsNumber()) return Kind::Number;
  return Kind::Unknown;
}

Kind KindOf(const Seq& seq, size_t b, size_t e, Context& ctx);

Kind KindOfCall(const std::string& fn, const Seq& args, Context& ctx) {
  static const std::set<std::string, std::less<>> text = {
      "upper", "lower", "ltrim", "rtrim", "trim", "sqlserver_substring", "sqlserver_left", "sqlserver_right",
      "replace", "char", "nchar", "space", "replicate"};
  static const std::set<std::string, std::less<>> number = {
      "sqlserver_len", "sqlserver_charindex", "sqlserver_datediff", "sqlserver_datepart", "count", "sum", "abs",
      "round", "sqlserver_scope_identity", "last_insert_rowid", "sqlserver_isnumeric", "length"};
  if (text.count(fn)) return Kind::Text;
  if (number.count(fn)) return Kind::Number;
  if (fn == "sqlserver_getdate" || fn == "sqlserver_getutcdate" || fn == "sqlserver_dateadd") return Kind::Date;
  if (fn == "sqlserver_convert" && !args.empty() && args[0].tok.kind == Token::String) {
    const std::string& t = args[0].tok.key;
    if (t.find("char") != std::string::npos || t.find("text") != std::string::npos) return Kind::Text;
    if (t.find("date") != std::string::npos) return Kind::Date;
    return Kind::Number;
  }
  if (fn == "ifnull" || fn == "coalesce" || fn == "min" || fn == "max" || fn == "nullif") {
    std::vector<Seq> parts = SplitCommas(args);
    if (parts.empty() || parts[0].empty()) return Kind::Unknown;
    Kind k = KindOf(parts[0], 0, parts[0].size(), ctx);
    if (k == Kind::Unknown && fn == "coalesce") {
      for (size_t p = 1; p < parts.size() && k == Kind::Unknown; ++p) k = KindOf(parts[p], 0, parts[p].size(), ctx);
    }
    return k;
  }
  return Kind::Unknown;
}

// Kind of the expression seq[b, e).
Kind KindOf(const Seq& seq, size_t b, size_t e, Context& ctx) {
  if (b >= e) return Kind::Unknown;
  const size_t n = e - b;
  const Node& f = seq[b];
  if (n == 1) {
    if (f.group) return KindOf(f.kids, 0, f.kids.size(), ctx);
    if (f.tok.kind == Token::String) return Kind::Text;
    if (f.tok.kind == Token::Number) return Kind::Number;
  }
  if (n == 2 && IsCall(seq, b)) return KindOfCall(f.tok.key, seq[b + 1].kids, ctx);
  size_t len = 0;
  if (const ColumnInfo* c = ColumnAt(seq, b, len, ctx); c && len == n) return KindOfColumn(c);
  if (n == 2 && !f.group && IsOp(f.tok, "-") && seq[b + 1].tok.kind == Token::Number) return Kind::Number;
  for (size_t i = b; i < e; ++i)
    if (!seq[i].group && (IsOp(seq[i].tok, "*") || IsOp(seq[i].tok, "/") || IsOp(seq[i].tok, "%"))) return Kind::Number;
  return Kind::Unknown;
}

// --- Rewrites of calls ------------------------------------------------------------------------

std::string TypeText(const Seq& seq) {
  std::string t;
  Emit(seq, t);
  std::string r;
  for (char c : t)
    if (c != ' ' && c != '"') r.push_back(c);
  return Lower(r);
}

void RewriteCalls(Seq& seq) {
  for (Node& n : seq)
    if (n.group) RewriteCalls(n.kids);
  for (size_t i = 0; i < seq.size(); ++i) {
    Node& n = seq[i];
    if (n.group) continue;
    if (n.tok.kind == Token::Variable) {
      if (n.tok.key == "@@identity") {
        Node call = MakeWord("last_insert_rowid");
        call.tok.space = n.tok.space;
        seq[i] = call;
        seq.insert(seq.begin() + static_cast<long>(i) + 1, MakeGroup({}));
        continue;
      }
      throw NotSupported("variable " + n.tok.text);
    }
    if (n.tok.kind != Token::Word || !IsCall(seq, i)) continue;
    const std::string fn = n.tok.key;
    Seq& args = seq[i + 1].kids;
    auto rename = [&](const char* to) {
      n.tok.text = to;
      n.tok.key = to;
    };
    auto unitToString = [&](const char* what) {
      if (args.empty() || args[0].tok.kind != Token::Word || args[0].group) throw NotSupported(std::string(what) + " without a date part");
      args[0] = MakeString(args[0].tok.key);
    };
    if (fn == "isnull") rename("ifnull");
    else if (fn == "getdate") rename("sqlserver_getdate");
    else if (fn == "getutcdate") rename("sqlserver_getutcdate");
    else if (fn == "scope_identity" || fn == "ident_current") {
      if (fn == "ident_current") throw NotSupported("IDENT_CURRENT");
      rename("sqlserver_scope_identity");
    } else if (fn == "len") rename("sqlserver_len");
    else if (fn == "charindex") rename("sqlserver_charindex");
    else if (fn == "substring") rename("sqlserver_substring");
    else if (fn == "left") rename("sqlserver_left");
    else if (fn == "right") rename("sqlserver_right");
    else if (fn == "isnumeric") rename("sqlserver_isnumeric");
    else if (fn == "datediff") { rename("sqlserver_datediff"); unitToString("DATEDIFF"); }
    else if (fn == "dateadd") { rename("sqlserver_dateadd"); unitToString("DATEADD"); }
    else if (fn == "datepart") { rename("sqlserver_datepart"); unitToString("DATEPART"); }
    else if (fn == "year" || fn == "month" || fn == "day") {
      Seq a;
      a.push_back(MakeString(fn == "year" ? "yy" : fn == "month" ? "mm" : "dd"));
      a.push_back(MakeOp(","));
      for (Node& k : args) a.push_back(std::move(k));
      args = std::move(a);
      rename("sqlserver_datepart");
    } else if (fn == "convert") {
      std::vector<Seq> parts = SplitCommas(args);
      if (parts.size() < 2 || parts[0].empty()) throw Syntax("convert");
      parts[0] = Seq{MakeString(TypeText(parts[0]))};
      args = JoinCommas(std::move(parts));
      rename("sqlserver_convert");
    } else if (fn == "cast") {
      size_t as = args.size();
      for (size_t k = 0; k < args.size(); ++k)
        if (!args[k].group && IsWord(args[k].tok, "as")) as = k;
      if (as == args.size()) throw Syntax("cast");
      Seq type(args.begin() + static_cast<long>(as) + 1, args.end());
      Seq a;
      a.push_back(MakeString(TypeText(type)));
      a.push_back(MakeOp(","));
      for (size_t k = 0; k < as; ++k) a.push_back(std::move(args[k]));
      args = std::move(a);
      rename("sqlserver_convert");
    } else if (OneOf(fn, {"datename", "stuff", "patindex", "soundex", "difference", "str", "object_id", "newid",
                          "quotename", "reverse", "datalength", "rand", "avg"})) {
      throw NotSupported(Lower(fn) == "avg" ? "AVG (integer averages differ)" : "function " + n.tok.text);
    }
  }
}

// WITH (NOLOCK) and other table hints.
void DropTableHints(Seq& seq) {
  for (size_t i = 0; i + 1 < seq.size(); ++i) {
    if (seq[i].group) { DropTableHints(seq[i].kids); continue; }
    if (IsWord(seq[i].tok, "with") && seq[i + 1].group && !seq[i + 1].kids.empty() &&
        seq[i + 1].kids[0].tok.kind == Token::Word &&
        OneOf(seq[i + 1].kids[0].tok.key, {"nolock", "readuncommitted", "rowlock", "updlock", "holdlock", "readpast", "tablock", "paglock", "index"})) {
      seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
      --i;
    }
  }
  if (!seq.empty() && seq.back().group) DropTableHints(seq.back().kids);
}

// SELECT TOP n ... -> SELECT ... LIMIT n (at the end of the same level).
void RewriteTop(Seq& seq) {
  for (Node& n : seq)
    if (n.group) RewriteTop(n.kids);
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group || !IsWord(seq[i].tok, "top")) continue;
    if (i == 0 || !(IsWord(seq[i - 1].tok, "select") || IsWord(seq[i - 1].tok, "distinct") || IsWord(seq[i - 1].tok, "all")))
      continue;
    if (i + 1 >= seq.size()) throw Syntax("top");
    Node count = seq[i + 1];
    if (count.group) {
      if (count.kids.size() != 1 || count.kids[0].tok.kind != Token::Number) throw NotSupported("TOP with an expression");
      count = count.kids[0];
    } else if (count.tok.kind != Token::Number) {
      throw Syntax("top");
    }
    if (i + 2 < seq.size() && (IsWord(seq[i + 2].tok, "percent") || IsWord(seq[i + 2].tok, "with")))
      throw NotSupported("TOP ... " + seq[i + 2].tok.text);
    for (size_t k = i; k < seq.size(); ++k)
      if (!seq[k].group && (IsWord(seq[k].tok, "union") || IsWord(seq[k].tok, "except") || IsWord(seq[k].tok, "intersect") || IsWord(seq[k].tok, "limit")))
        throw NotSupported("TOP in a compound SELECT");
    seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    count.tok.space = true;
    seq.push_back(MakeWord("LIMIT"));
    seq.push_back(count);
    --i;
  }
}

// --- '+' ------------------------------------------------------------------------------------

bool EndsOperand(const Node& n) {
  if (n.group) return true;
  switch (n.tok.kind) {
    case Token::String: case Token::Number: case Token::Name: case Token::Variable: return true;
    case Token::Word: return !Keywords().count(n.tok.key) || n.tok.key == "end" || n.tok.key == "null";
    default: return false;
  }
}

// Nodes that stop an operand of '+' (operators binding more loosely than '+', keywords, commas).
bool Boundary(const Node& n) {
  if (n.group) return false;
  if (n.tok.kind == Token::Op) return !OneOf(n.tok.key, {"*", "/", "%", ".", "~"});
  if (n.tok.kind == Token::Word) return Keywords().count(n.tok.key) && !OneOf(n.tok.key, {"null", "case", "end"});
  return false;
}

Seq Parenthesized(Seq s) {
  if (s.size() == 1) return s;
  return Seq{MakeGroup(std::move(s), true)};
}

void RewritePlus(Seq& seq, Context& ctx) {
  for (Node& n : seq)
    if (n.group) RewritePlus(n.kids, ctx);
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group || !IsOp(seq[i].tok, "+") || i == 0 || !EndsOperand(seq[i - 1])) continue;
    // Find the chain around this '+': operands separated by binary '+' or '-'.
    size_t begin = i;
    while (begin > 0) {
      const Node& p = seq[begin - 1];
      if (!p.group && IsWord(p.tok, "end")) {
        int d = 0;
        size_t k = begin - 1;
        for (;; --k) {
          if (!seq[k].group && IsWord(seq[k].tok, "end")) ++d;
          if (!seq[k].group && IsWord(seq[k].tok, "case") && --d == 0) break;
          if (k == 0) throw Syntax("end");
        }
        begin = k;
        continue;
      }
      if (Boundary(p) && !(IsOp(p.tok, "-") && begin >= 2 && !EndsOperand(seq[begin - 2]))) break;
      if (IsOp(p.tok, "-") && begin >= 2 && EndsOperand(seq[begin - 2])) break;  // binary minus
      --begin;
    }
    // Operands and operators of the chain.
    std::vector<Seq> operands(1);
    std::vector<std::string> ops;
    size_t k = begin;
    int caseDepth = 0;
    for (; k < seq.size(); ++k) {
      const Node& x = seq[k];
      if (!x.group && IsWord(x.tok, "case")) ++caseDepth;
      if (!x.group && IsWord(x.tok, "end") && caseDepth > 0) { --caseDepth; operands.back().push_back(x); continue; }
      if (caseDepth > 0) { operands.back().push_back(x); continue; }
      const bool binary = !operands.back().empty() && EndsOperand(operands.back().back());
      if (!x.group && binary && (IsOp(x.tok, "+") || IsOp(x.tok, "-"))) {
        ops.push_back(x.tok.key);
        operands.emplace_back();
        continue;
      }
      if (!operands.back().empty() && Boundary(x) && !(IsOp(x.tok, "-") || IsOp(x.tok, "+"))) break;
      if (!operands.back().empty() && binary && Boundary(x)) break;
      operands.back().push_back(x);
    }
    if (operands.back().empty()) throw Syntax("+");
    if (ops.size() >= kMaxChain) throw NestedTooDeeply();
    // Fold left to right.
    Seq acc = operands[0];
    Kind accKind = KindOf(acc, 0, acc.size(), ctx);
    bool changed = false;
    for (size_t o = 0; o < ops.size(); ++o) {
      Seq rhs = operands[o + 1];
      const Kind rk = KindOf(rhs, 0, rhs.size(), ctx);
      if (ops[o] == "-") {
        if (accKind == Kind::Date || rk == Kind::Date) throw NotSupported("datetime arithmetic with - (use DATEADD or DATEDIFF)");
        Seq next = Parenthesized(acc);
        next.push_back(MakeOp("-", true));
        for (Node& r : Parenthesized(rhs)) { r.tok.space = true; next.push_back(r); }
        acc = std::move(next);
        accKind = Kind::Number;
        continue;
      }
      if (accKind == Kind::Date || rk == Kind::Date) throw NotSupported("datetime arithmetic with + (use DATEADD)");
      Seq next;
      if (accKind == Kind::Number && rk == Kind::Number) {
        next = Parenthesized(acc);
        next.push_back(MakeOp("+", true));
        for (Node& r : Parenthesized(rhs)) { r.tok.space = true; next.push_back(r); }
        accKind = Kind::Number;
      } else if (accKind == Kind::Text && rk == Kind::Text) {
        next = Parenthesized(acc);
        next.push_back(MakeOp("||", true));
        for (Node& r : Parenthesized(rhs)) { r.tok.space = true; next.push_back(r); }
        accKind = Kind::Text;
        changed = true;
      } else {
        Seq args = acc;
        args.push_back(MakeOp(","));
        for (Node& r : rhs) args.push_back(r);
        if (!args.empty()) args.front().tok.space = false;
        next.push_back(MakeWord("sqlserver_add"));
        next.push_back(MakeGroup(std::move(args)));
        accKind = Kind::Unknown;
        changed = true;
      }
      acc = std::move(next);
    }
    if (!changed) { i = k; continue; }
    Node g = MakeGroup(std::move(acc), seq[begin].tok.space);
    seq.erase(seq.begin() + static_cast<long>(begin), seq.begin() + static_cast<long>(k));
    seq.insert(seq.begin() + static_cast<long>(begin), std::move(g));
    i = begin;
  }
}

// --- Datetime values ------------------------------------------------------------------------

// A string literal compared with a datetime column is converted to the canonical text now.
void RewriteDateComparisons(Seq& seq, Context& ctx) {
  for (Node& n : seq)
    if (n.group) RewriteDateComparisons(n.kids, ctx);
  auto isCmp = [](const Node& n) {
    return !n.group && n.tok.kind == Token::Op && OneOf(n.tok.key, {"=", "<", ">", "<=", ">=", "<>", "!="});
  };
  auto convert = [](Node& lit) {
    Node c = MakeString(CanonicalOrThrow(lit.tok.key));
    c.tok.space = lit.tok.space;
    lit = c;
  };
  for (size_t i = 0; i < seq.size(); ++i) {
    size_t len = 0;
    const ColumnInfo* c = ColumnAt(seq, i, len, ctx);
    if (!c || !c->IsDate()) continue;
    const size_t after = i + len;
    if (after + 1 < seq.size() && isCmp(seq[after]) && seq[after + 1].tok.kind == Token::String && !seq[after + 1].group)
      convert(seq[after + 1]);
    if (i >= 2 && isCmp(seq[i - 1]) && seq[i - 2].tok.kind == Token::String && !seq[i - 2].group) convert(seq[i - 2]);
    if (after + 3 < seq.size() && IsWord(seq[after].tok, "between") && seq[after + 1].tok.kind == Token::String &&
        IsWord(seq[after + 2].tok, "and") && seq[after + 3].tok.kind == Token::String) {
      convert(seq[after + 1]);
      convert(seq[after + 3]);
    }
    i = after - 1;
  }
}

// Wraps a value for a datetime column: literals are converted now, expressions at run time.
Seq DateValue(Seq v) {
  if (v.size() == 1 && !v[0].group && v[0].tok.kind == Token::String) {
    Node c = MakeString(CanonicalOrThrow(v[0].tok.key));
    c.tok.space = v[0].tok.space;
    return Seq{c};
  }
  if (v.size() == 1 && !v[0].group && IsWord(v[0].tok, "null")) return v;
  const bool space = !v.empty() && v.front().tok.space;
  if (!v.empty()) v.front().tok.space = false;
  Node w = MakeWord("sqlserver_datetime");
  w.tok.space = space;
  return Seq{w, MakeGroup(std::move(v))};
}

void RewriteInsertValues(Seq& seq, Context& ctx, Statement& st) {
  // INSERT [INTO] table [(columns)] VALUES (...), ... | SELECT ...
  size_t i = 1;
  if (i < seq.size() && IsWord(seq[i].tok, "into")) ++i;
  if (i >= seq.size() || !IsIdent(seq[i])) return;
  std::string table = NodeName(seq[i]);
  if (i + 2 < seq.size() && IsOp(seq[i + 1].tok, ".") && IsIdent(seq[i + 2])) {  // dbo.table
    seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    seq[i].tok.space = true;
    table = NodeName(seq[i]);
  }
  st.insertTable = table;
  const TableInfo* info = ctx.schema.Table(table);
  if (!info) return;
  ++i;
  std::vector<const ColumnInfo*> cols;
  if (i < seq.size() && seq[i].group) {
    for (const Seq& part : SplitCommas(seq[i].kids)) {
      if (part.size() != 1) throw Syntax("insert");
      cols.push_back(info->Find(NodeName(part[0])));
    }
    ++i;
  } else {
    for (const ColumnInfo& c : info->columns) cols.push_back(&c);
  }
  bool anyDate = false;
  for (const ColumnInfo* c : cols) anyDate = anyDate || (c && c->IsDate());
  if (!anyDate || i >= seq.size()) return;
  auto wrap = [&](std::vector<Seq>& values) {
    for (size_t v = 0; v < values.size() && v < cols.size(); ++v)
      if (cols[v] && cols[v]->IsDate()) values[v] = DateValue(std::move(values[v]));
  };
  if (IsWord(seq[i].tok, "values")) {
    for (size_t k = i + 1; k < seq.size(); ++k) {
      if (!seq[k].group) continue;
      std::vector<Seq> values = SplitCommas(seq[k].kids);
      wrap(values);
      seq[k].kids = JoinCommas(std::move(values));
    }
  } else if (IsWord(seq[i].tok, "select")) {
    size_t from = seq.size();
    for (size_t k = i + 1; k < seq.size(); ++k)
      if (!seq[k].group && (IsWord(seq[k].tok, "from") || IsWord(seq[k].tok, "union"))) { from = k; break; }
    Seq list(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(from));
    if (!list.empty() && !list[0].group && (IsWord(list[0].tok, "distinct") || IsWord(list[0].tok, "all"))) return;
    std::vector<Seq> values = SplitCommas(list);
    wrap(values);
    Seq joined = JoinCommas(std::move(values));
    if (!joined.empty()) joined.front().tok.space = true;
    seq.erase(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(from));
    seq.insert(seq.begin() + static_cast<long>(i) + 1, joined.begin(), joined.end());
  }
}

void RewriteUpdateValues(Seq& seq, Context& ctx) {
  // UPDATE table SET col = expr, ... [FROM ...] [WHERE ...]
  if (seq.size() < 2 || !IsIdent(seq[1])) return;
  size_t setAt = 0;
  for (size_t k = 2; k < seq.size(); ++k)
    if (!seq[k].group && IsWord(seq[k].tok, "set")) { setAt = k; break; }
  if (!setAt) return;
  const std::string target = NodeName(seq[setAt - 1]);
  std::string table = ctx.aliases.count(target) ? ctx.aliases[target] : target;
  const TableInfo* info = ctx.schema.Table(table);
  if (!info) return;
  size_t end = seq.size();
  for (size_t k = setAt + 1; k < seq.size(); ++k)
    if (!seq[k].group && (IsWord(seq[k].tok, "where") || IsWord(seq[k].tok, "from"))) { end = k; break; }
  Seq list(seq.begin() + static_cast<long>(setAt) + 1, seq.begin() + static_cast<long>(end));
  std::vector<Seq> items = SplitCommas(list);
  bool changed = false;
  for (Seq& item : items) {
    size_t eq = 0;
    while (eq < item.size() && !(IsOp(item[eq].tok, "=") && !item[eq].group)) ++eq;
    if (eq == 0 || eq >= item.size()) continue;
    const ColumnInfo* c = info->Find(NodeName(item[eq - 1]));
    if (!c || !c->IsDate()) continue;
    Seq value(item.begin() + static_cast<long>(eq) + 1, item.end());
    Seq wrapped = DateValue(std::move(value));
    if (!wrapped.empty()) wrapped.front().tok.space = true;
    item.erase(item.begin() + static_cast<long>(eq) + 1, item.end());
    item.insert(item.end(), wrapped.begin(), wrapped.end());
    changed = true;
  }
  if (!changed) return;
  Seq joined = JoinCommas(std::move(items));
  if (!joined.empty()) joined.front().tok.space = true;
  seq.erase(seq.begin() + static_cast<long>(setAt) + 1, seq.begin() + static_cast<long>(end));
  seq.insert(seq.begin() + static_cast<long>(setAt) + 1, joined.begin(), joined.end());
}

// information_schema.columns -> the per-connection view; dbo.name -> name.
void RewriteNames(Seq& seq) {
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group) { RewriteNames(seq[i].kids); continue; }
    if (!IsIdent(seq[i]) || i + 2 >= seq.size() || !IsOp(seq[i + 1].tok, ".") || seq[i + 1].group) continue;
    const std::string q = NodeName(seq[i]);
    if (q == "information_schema") {
      if (NodeName(seq[i + 2]) != "columns") throw NotSupported("information_schema." + seq[i + 2].tok.key);
      Node v = MakeWord("information_schema_columns");
      v.tok.space = seq[i].tok.space;
      seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 3);
      seq.insert(seq.begin() + static_cast<long>(i), v);
    } else if (q == "dbo" && IsIdent(seq[i + 2]) && !(i > 0 && IsOp(seq[i - 1].tok, "."))) {
      seq[i + 2].tok.space = seq[i].tok.space;
      seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    }
  }
}

// --- DDL --------------------------------------------------------------------------------

bool IsTextType(std::string_view t) {
  return OneOf(t, {"varchar", "nvarchar", "char", "nchar", "text", "ntext", "sysname"});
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
  if (at < def.size() && def[at].tok.kind == Token::Word && OneOf(def[at].tok.key, {"unique", "foreign", "check"})) {
    if (at == 2 && def[at].tok.key == "check") return def;
    return def;
  }
  if (at == 2) return def;  // CONSTRAINT name DEFAULT ... on its own is not T-SQL; keep as is
  // Column: name type [(n)] options...
  if (def.size() < 2) throw Syntax(def[0].tok.text);
  const std::string column = NodeName(def[0]);
  std::string type = def[1].tok.key;
  size_t typeEnd = 2;
  if (typeEnd < def.size() && def[typeEnd].group) {
    if (def[typeEnd].kids.size() == 1 && IsWord(def[typeEnd].kids[0].tok, "max")) def.erase(def.begin() + 2);
    else ++typeEnd;
  }
  bool identity = false;
  bool primary = false;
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
    if (IsWord(def[k].tok, "primary")) primary = true;
    if (IsWord(def[k].tok, "collate") && k + 1 < def.size()) {
      hasCollate = true;
      const std::string name = Lower(def[k + 1].tok.key);
      Node c = MakeWord(name.find("_cs") != std::string::npos || name.find("bin") != std::string::npos ? "BINARY" : kCollation);
      def[k + 1] = c;
    }
    if (IsWord(def[k].tok, "default") && k + 1 < def.size() && IsCall(def, k + 1)) {
      // DEFAULT getdate() -> DEFAULT (getdate()): SQLite wants expressions in parentheses.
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
    (void)primary;
    return out;
  }
  if (IsTextType(type) && !hasCollate) {
    def.insert(def.begin() + static_cast<long>(typeEnd), {MakeWord("COLLATE"), MakeWord(kCollation)});
  }
  return def;
}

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
  // dbo.name -> name
  Statement st;
  st.kind = Statement::Ddl;
  Emit(seq, st.sql);
  return st;
}

Statement TranslateCreateIndex(Seq seq) {
  std::erase_if(seq, [](const Node& n) { return !n.group && (IsWord(n.tok, "clustered") || IsWord(n.tok, "nonclustered")); });
  // Drop INCLUDE (...) and WITH (...) options after the column list.
  size_t on = 0;
  for (size_t k = 0; k < seq.size(); ++k)
    if (!seq[k].group && IsWord(seq[k].tok, "on")) { on = k; break; }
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

}  // namespace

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

Statement Translate(const std::vector<Token>& toks, Schema& schema) {
  Statement st;
  if (toks.empty()) return st;
  const Token& t0 = toks[0];
  auto word = [&](size_t i) -> std::string { return i < toks.size() && toks[i].kind == Token::Word ? toks[i].key : ""; };
  const std::string w0 = word(0), w1 = word(1);
  if (t0.kind != Token::Word && !IsOp(t0, "(")) throw Syntax(t0.text);

  if (w0 == "set") {
    static const std::set<std::string, std::less<>> harmless = {
        "nocount", "ansi_nulls", "quoted_identifier", "ansi_padding", "ansi_warnings", "concat_null_yields_null",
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
    throw NotSupported("BEGIN ... END blocks");
  }
  if (w0 == "commit" || w0 == "rollback") {
    if (toks.size() > 2 || (toks.size() == 2 && w1 != "tran" && w1 != "transaction" && w1 != "work"))
      throw NotSupported(toks[0].text + " with a name");
    st.kind = w0 == "commit" ? Statement::Commit : Statement::Rollback;
    st.sql = w0 == "commit" ? "COMMIT" : "ROLLBACK";
    return st;
  }
  if (OneOf(w0, {"declare", "if", "exec", "execute", "print", "while", "use", "merge", "return", "grant", "alter"})) {
    if (w0 == "alter" && w1 == "table" && toks.size() > 4 && word(3) == "add" && word(4) != "constraint" &&
        word(4) != "primary" && word(4) != "foreign" && word(4) != "unique" && word(4) != "check") {
      std::vector<Token> t(toks);
      Token c;
      c.kind = Token::Word;
      c.text = "COLUMN";
      c.key = "column";
      c.space = true;
      t.insert(t.begin() + 4, c);
      Seq seq = BuildTree(t);
      for (size_t k = 5; k < seq.size(); ++k)
        if (!seq[k].group && seq[k].tok.kind == Token::Word && IsTextType(seq[k].tok.key) && k == 6) {
          size_t at = k + 1;
          if (at < seq.size() && seq[at].group) ++at;
          seq.insert(seq.begin() + static_cast<long>(at), {MakeWord("COLLATE"), MakeWord(kCollation)});
          break;
        }
      st.kind = Statement::Ddl;
      Emit(seq, st.sql);
      return st;
    }
    throw NotSupported(Lower(toks[0].text) == "alter" ? "ALTER statements other than ALTER TABLE ... ADD column"
                                                        : toks[0].text + " statements");
  }
  if (w0 == "truncate" && w1 == "table" && toks.size() == 3) {
    st.kind = Statement::Write;
    st.sql = "DELETE FROM " + toks[2].text;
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
  RewriteNames(seq);
  if (w0 == "create" && w1 == "table") {
    RewriteCalls(seq);
    return TranslateCreateTable(std::move(seq));
  }
  if (w0 == "create" && (w1 == "index" || w1 == "unique" || w1 == "clustered" || w1 == "nonclustered"))
    return TranslateCreateIndex(std::move(seq));
  if (w0 == "drop" && w1 == "index") {
    // DROP INDEX table.index | DROP INDEX index ON table
    Seq out{seq[0], seq[1]};
    if (seq.size() >= 5 && IsOp(seq[3].tok, ".")) out.push_back(seq[4]);
    else if (seq.size() >= 3) out.push_back(seq[2]);
    out.back().tok.space = true;
    st.kind = Statement::Ddl;
    Emit(out, st.sql);
    return st;
  }

  Context ctx{schema, {}, {}};
  CollectTables(seq, ctx);
  DropTableHints(seq);
  RewriteCalls(seq);
  RewriteTop(seq);
  RewritePlus(seq, ctx);
  RewriteDateComparisons(seq, ctx);
  if (w0 == "insert") {
    st.kind = Statement::Insert;
    RewriteInsertValues(seq, ctx, st);
  } else if (w0 == "update") {
    st.kind = Statement::Write;
    RewriteUpdateValues(seq, ctx);
  } else if (w0 == "delete") {
    st.kind = Statement::Write;
  } else if (w0 == "create" || w0 == "drop") {
    st.kind = Statement::Ddl;
  } else {
    st.kind = Statement::Query;
  }
  Emit(seq, st.sql);
  return st;
}

std::vector<Statement> TranslateBatch(std::string_view sql, Schema& schema) {
  std::vector<Statement> out;
  for (const auto& toks : SplitBatch(sql)) out.push_back(Translate(toks, schema));
  return out;
}

}  // namespace quillon::db::sqlite
