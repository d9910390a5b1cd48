// The parser of the SQL Server dialect translator: where a batch's statements begin and end
// (at ';', at "GO" lines and where a statement keyword starts a new statement at the outer
// level, as SQL Server reads a batch), and the parenthesis tree of one statement.
#include "db/sqlite/sqlite_parser.hpp"

#include <set>

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite {

using namespace translation;

namespace {

// A word that may begin a statement. This is only the candidate test: SplitBatch then decides from
// the context whether the word continues the current statement. ELSE and END are missing because
// SplitBatch handles them on their own.
bool StatementKeyword(const Token& t) {
  return t.kind == Token::Word &&
         OneOf(t.key, {"select",  "insert",   "update",  "delete",   "set",   "create", "drop",   "alter",
                       "with",    "exec",     "execute", "declare",  "if",    "begin",  "commit", "rollback",
                       "print",   "truncate", "merge",   "use",      "while", "return", "grant",  "raiserror",
                       "waitfor", "goto",     "break",   "continue", "open",  "close",  "fetch",  "deallocate"});
}

}  // namespace

// Collects tokens in `cur` and moves them to the result at each boundary. Boundaries count only
// outside parentheses, so a subquery's SELECT never splits. For each GO line, goLines receives the
// number of statements finished before it: "SELECT 1", GO, "SELECT 2" on three lines gives {1}.
std::vector<std::vector<Token>> SplitBatch(std::string_view sql, std::vector<size_t>* goLines) {
  std::vector<Lexed> lexed = Tokenize(sql);
  std::vector<std::vector<Token>> out;
  std::vector<Token> cur;
  int depth = 0;
  // Facts about the statement being collected, at the outer level.
  std::string first, second;
  bool seenValuesOrSelect = false, seenSet = false, seenDml = false;
  int caseDepth = 0;  // CASE ... END open at the outer level
  // Ends the current statement and resets what is known about it. Empty statements are dropped, so
  // ";;" adds nothing. The depth needs no reset, because inside the loop flush runs only at depth
  // 0.
  auto flush = [&]() {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
    first.clear();
    second.clear();
    seenValuesOrSelect = seenSet = seenDml = false;
    caseDepth = 0;
  };
  for (size_t i = 0; i < lexed.size(); ++i) {
    const Token& t = lexed[i].tok;
    if (depth == 0 && IsOp(t, ";")) {
      flush();
      continue;
    }
    // GO separates only when it starts its line and ends it, or is followed by nothing but a
    // number. Elsewhere it is an ordinary word, such as an alias.
    if (depth == 0 && IsWord(t, "go") && lexed[i].lineStart &&
        (lexed[i].lineEnd ||
         (i + 1 < lexed.size() && lexed[i + 1].tok.kind == Token::Number && lexed[i + 1].lineEnd))) {
      if (!lexed[i].lineEnd) ++i;  // "GO n": the count is not supported beyond one run
      flush();
      if (goLines) goLines->push_back(out.size());
      continue;
    }
    // ELSE and END of a control-of-flow block each start a statement of their own; those of
    // a CASE expression, and the body of a routine, stay where they are.
    if (depth == 0 && t.kind == Token::Word && (t.key == "else" || t.key == "end")) {
      // Inside a CASE, ELSE changes nothing and END closes the innermost one. Outside, "IF @a = 1
      // SELECT 1 ELSE SELECT 2" becomes four pieces: the IF with its condition, SELECT 1, ELSE,
      // and SELECT 2.
      if (caseDepth > 0) {
        if (t.key == "end") --caseDepth;
      } else if (!(first == "create" && OneOf(second, {"procedure", "proc", "trigger", "function", "view"}))) {
        flush();
      }
    }
    if (depth == 0 && IsWord(t, "case")) ++caseDepth;
    // The first token of a statement never splits, as there is nothing before it to end.
    if (depth == 0 && !cur.empty() && StatementKeyword(t)) {
      const Token& prev = cur.back();
      // A candidate word splits unless one of the cases below claims it for the current statement.
      // In "INSERT INTO t SELECT 1 SELECT 2" the first SELECT is the source of the INSERT and
      // stays; by the second one seenValuesOrSelect is set, so a new statement begins.
      bool split = true;
      // Each case that keeps the statement whole is named on its own.
      // NOLINTBEGIN(bugprone-branch-clone)
      if (prev.kind == Token::Word &&
          OneOf(prev.key, {"union", "all", "except", "intersect", "for", "as", "not", "exists"}))
        split = false;
      else if (prev.kind == Token::Word && OneOf(prev.key, {"on", "delete", "update"}) &&
               OneOf(t.key, {"delete", "update", "set"}) && first != "set")
        split = false;  // ON DELETE SET NULL, ON UPDATE CASCADE
      else if (first == "insert" && t.key == "select" && !seenValuesOrSelect)
        split = false;
      else if (first == "insert" && OneOf(t.key, {"exec", "execute"}) && !seenValuesOrSelect)
        split = false;
      else if (first == "update" && t.key == "set" && !seenSet)
        split = false;
      else if (first == "with" && OneOf(t.key, {"select", "insert", "update", "delete"}) && !seenDml)
        split = false;
      else if (first == "alter" && OneOf(t.key, {"alter", "drop", "set"}) &&
               !(i + 1 < lexed.size() && IsWord(lexed[i + 1].tok, "table")))
        split = false;  // ALTER TABLE t ALTER COLUMN / DROP COLUMN, not the next ALTER TABLE
      else if (first == "create" && OneOf(second, {"procedure", "proc", "trigger", "function", "view"}))
        split = false;
      else if (first == "begin" && OneOf(t.key, {"transaction", "tran"}))
        split = false;
      else if (first == "explain" && cur.size() <= 3)
        split = false;  // EXPLAIN [QUERY PLAN] statement
      else if (t.key == "with" && i + 1 < lexed.size() && IsOp(lexed[i + 1].tok, "("))
        split = false;  // table hint
      else if (t.key == "with" && i + 1 < lexed.size() && IsWord(lexed[i + 1].tok, "ties"))
        split = false;  // TOP n WITH TIES
      // NOLINTEND(bugprone-branch-clone)
      if (split) flush();
    }
    // An unclosed "(" keeps the depth above 0, so the rest of the batch stays in one statement. A
    // stray ")" does not take it below 0, so later boundaries still work. BuildTree reports both
    // as syntax errors.
    if (IsOp(t, "(")) ++depth;
    if (IsOp(t, ")") && depth > 0) --depth;
    // Comes after the split decision, so a word is not counted as already seen while it is being
    // judged, and after a split it counts for the new statement.
    if (depth == 0 && t.kind == Token::Word) {
      if (first.empty())
        first = t.key;
      else if (second.empty())
        second = t.key;
      // The test for an empty `cur` keeps a statement's own leading SELECT from counting.
      if (t.key == "values" || (t.key == "select" && !cur.empty())) seenValuesOrSelect = true;
      if (t.key == "set") seenSet = true;
      if (first == "with" && OneOf(t.key, {"select", "insert", "update", "delete"})) seenDml = true;
    }
    cur.push_back(t);
  }
  flush();
  return out;
}

namespace translation {

Node MakeWord(std::string w) {
  Node n;
  n.tok.kind = Token::Word;
  // The key is taken before the word is moved into the text.
  n.tok.key = Lower(w);
  n.tok.text = std::move(w);
  n.tok.space = true;
  return n;
}
Node MakeOp(std::string o, bool space) {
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
  // The key keeps the plain value and the text gets each quote doubled: it's is written as
  // 'it''s'.
  for (char c : value) {
    n.tok.text.push_back(c);
    if (c == '\'') n.tok.text.push_back('\'');
  }
  n.tok.text.push_back('\'');
  n.tok.space = true;
  return n;
}
Node MakeGroup(Seq kids, bool space) {
  Node n;
  n.group = true;
  n.tok.kind = Token::Op;
  // The token serves as a label and carries the blank before the group. Emit writes the
  // parentheses itself.
  n.tok.text = n.tok.key = "(";
  n.tok.space = space;
  n.kids = std::move(kids);
  return n;
}

// A single node, a group included, is returned as it is, so no second pair of parentheses is
// added. An empty sequence becomes "()".
Seq Parenthesized(Seq s) {
  if (s.size() == 1) return s;
  return Seq{MakeGroup(std::move(s), true)};
}

Error NestedTooDeeply() { return Error(err::kDatabase, kNestedTooDeeply, kSource); }

// Uses a stack instead of recursion. The innermost open group is at the back of `stack` and its
// opening token at the back of `opens`, so `stack` always has one entry more: the outer level.
Seq BuildTree(const std::vector<Token>& toks) {
  std::vector<Seq> stack(1);
  std::vector<Token> opens;
  for (const Token& t : toks) {
    if (IsOp(t, "(")) {
      // Checked before the push: 256 open parentheses are accepted and the next one throws. The
      // limit here is what bounds the recursion of Emit.
      if (opens.size() >= kMaxNesting) throw NestedTooDeeply();
      opens.push_back(t);
      stack.emplace_back();
    } else if (IsOp(t, ")")) {
      if (opens.empty()) throw Syntax(")");
      Node g;
      g.group = true;
      // The group keeps its opening token, and with it the blank that stood before the
      // parenthesis. The closing token is dropped.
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
  // With nothing left open, the outer level is the only entry.
  return std::move(stack.front());
}

void Emit(const Seq& seq, std::string& out) {
  for (const Node& n : seq) {
    // Writes at most one blank, and none at the start or after "(". "COUNT ( x )" comes out as
    // "COUNT (x)", since the blank before ")" was lost with its token.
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

// Commas inside parentheses are in a group's children and are not seen here: "f(a, b), c" gives
// two parts. An empty sequence gives one empty part, not none.
std::vector<Seq> SplitCommas(const Seq& seq) {
  std::vector<Seq> parts(1);
  for (const Node& n : seq) {
    if (!n.group && IsOp(n.tok, ","))
      parts.emplace_back();
    else
      parts.back().push_back(n);
  }
  return parts;
}

Seq JoinCommas(std::vector<Seq> parts) {
  Seq out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The comma goes between parts, not after the last, and has no blank before it. A blank after
    // it comes from the next node.
    if (i) out.push_back(MakeOp(","));
    for (Node& n : parts[i]) out.push_back(std::move(n));
  }
  return out;
}

bool IsKeyword(std::string_view word) {
  // Built once, on the first call. std::less<> lets count() take the string_view without making a
  // std::string. The words are lower case, so the argument must be too.
  static const std::set<std::string, std::less<>> k = {
      "select",  "from",     "where", "and",     "or",     "not",     "on",     "join",       "left",       "right",
      "inner",   "outer",    "cross", "full",    "group",  "order",   "by",     "having",     "as",         "in",
      "is",      "null",     "like",  "between", "case",   "when",    "then",   "else",       "end",        "union",
      "all",     "distinct", "top",   "insert",  "into",   "values",  "update", "set",        "delete",     "exists",
      "asc",     "desc",     "limit", "with",    "escape", "collate", "except", "intersect",  "create",     "table",
      "index",   "drop",     "alter", "primary", "key",    "default", "unique", "references", "constraint", "check",
      "foreign", "natural",  "using", "offset",  "cast",   "convert"};
  return k.count(word) > 0;
}

// A bracketed name is lowered here, while any other token's key is returned as it stands.
std::string NodeName(const Node& n) { return n.tok.kind == Token::Name ? Lower(n.tok.key) : n.tok.key; }

// Brackets lift the keyword test: [order] can name a column, the bare word ORDER cannot.
bool IsIdent(const Node& n) {
  return !n.group && (n.tok.kind == Token::Name || (n.tok.kind == Token::Word && !IsKeyword(n.tok.key)));
}

}  // namespace translation
}  // namespace quillon::db::sqlite
