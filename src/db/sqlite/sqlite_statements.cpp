// Rewrites of T-SQL statement shapes that SQLite writes differently or lacks: "alias = expr" in
// a select list, TOP n WITH TIES (a window rank counts the rows to keep), and UPDATE or DELETE
// of a table joined with others in a FROM clause.
#include "db/sqlite/sqlite_statements.hpp"

#include <map>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

namespace {

// A group never matches, whatever its own token holds, so callers can test for a keyword or
// operator without mistaking a parenthesised part for it.
bool At(const Node& n, std::string_view word) { return !n.group && IsWord(n.tok, word); }
bool AtOp(const Node& n, std::string_view op) { return !n.group && IsOp(n.tok, op); }

// First top-level index in [from, seq.size()) of one of the words, or seq.size().
size_t Find(const Seq& seq, size_t from, std::initializer_list<std::string_view> words) {
  // Groups are stepped over, not searched, so the FROM or WHERE of a subquery in parentheses is
  // not taken for the statement's own.
  for (size_t k = from; k < seq.size(); ++k)
    if (!seq[k].group && seq[k].tok.kind == Token::Word && OneOf(seq[k].tok.key, words)) return k;
  return seq.size();
}

// Builds a double-quoted identifier from an unescaped name. The key keeps the name as given while
// the text doubles each inner quote: a"b becomes "a""b".
Node MakeName(std::string_view name) {
  Node n;
  n.tok.kind = Token::Name;
  n.tok.key = std::string(name);
  std::string quoted(1, '"');
  for (char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  n.tok.text = std::move(quoted);
  n.tok.space = true;
  return n;
}

// Appends `part` to `out`, the first node after a blank.
void Append(Seq& out, Seq part) {
  if (!part.empty()) part.front().tok.space = true;
  for (Node& n : part) out.push_back(std::move(n));
}

// One table source of a FROM clause: how it is joined, what it names, its ON condition.
struct Source {
  std::string join;  // "" for the first, ",", "join" (inner), "left", "right", "full", "cross"
  Seq table;         // the table (or derived table) with its alias
  Seq on;
  std::string Name() const { return !table.empty() && IsIdent(table[0]) ? NodeName(table[0]) : ""; }
  // The alias is looked for right after the first node, with or without AS, so both "t a" and "t
  // AS a" give a. A derived table works the same way, its group being the first node.
  std::string Alias() const {
    size_t a = 1;
    if (a < table.size() && At(table[a], "as")) ++a;
    return a < table.size() && IsIdent(table[a]) ? NodeName(table[a]) : "";
  }
  // Names the table `target` is known by in the statement.
  bool Is(const std::string& target) const {
    // Once a table has an alias, only the alias counts. That tells the two sides of a self-join
    // apart: in "t a JOIN t b" the target b matches the second source only.
    const std::string alias = Alias();
    return alias.empty() ? Name() == target : alias == target;
  }
};

// Splits the nodes in [b, e) into sources in written order. The result has at least one entry, and
// an entry's table stays empty when nothing follows FROM, a comma or a join word; callers must
// check for that before they use table[0].
std::vector<Source> Sources(const Seq& seq, size_t b, size_t e) {
  std::vector<Source> out(1);
  bool inOn = false;
  for (size_t k = b; k < e; ++k) {
    const Node& n = seq[k];
    if (AtOp(n, ",")) {
      out.push_back(Source{",", {}, {}});
      inOn = false;
      continue;
    }
    // LEFT and RIGHT are also text functions, so a call such as left(a.code, 2) inside an ON
    // condition must stay part of the condition and not open a new source.
    if (!n.group && n.tok.kind == Token::Word &&
        OneOf(n.tok.key, {"join", "inner", "left", "right", "full", "cross", "outer", "apply"}) &&
        !(OneOf(n.tok.key, {"left", "right"}) && IsCall(seq, k))) {
      std::string kind = n.tok.key == "inner" || n.tok.key == "join" ? "join" : n.tok.key;
      // Skips the rest of the join words and stops on JOIN itself, which the outer loop then steps
      // past. "LEFT OUTER JOIN" is thus one source of kind "left", and CROSS APPLY or OUTER APPLY
      // is refused on the way.
      while (k < e && !At(seq[k], "join")) {
        if (At(seq[k], "apply")) throw NotSupported("APPLY");
        ++k;
      }
      out.push_back(Source{kind, {}, {}});
      inOn = false;
      continue;
    }
    if (At(n, "on") && !inOn) {
      inOn = true;
      continue;
    }
    (inOn ? out.back().on : out.back().table).push_back(n);
  }
  return out;
}

// Returns the first match, or sources.size() when no source goes by that name.
size_t FindSource(const std::vector<Source>& sources, const std::string& target) {
  for (size_t s = 0; s < sources.size(); ++s)
    if (sources[s].Is(target)) return s;
  return sources.size();
}

}  // namespace

void RewriteSelectAliases(Seq& seq) {
  for (Node& n : seq)
    if (n.group) RewriteSelectAliases(n.kids);
  for (size_t i = 0; i < seq.size(); ++i) {
    if (!At(seq[i], "select")) continue;
    // DISTINCT, ALL and TOP with its count come before the first item and must be stepped over, or
    // they would hide its "name =". The count is one node, a parenthesised one included.
    size_t k = i + 1;
    if (k < seq.size() && (At(seq[k], "distinct") || At(seq[k], "all"))) ++k;
    if (k < seq.size() && At(seq[k], "top")) {
      k += 2;
      if (k < seq.size() && At(seq[k], "percent")) ++k;
      if (k + 1 < seq.size() && At(seq[k], "with") && At(seq[k + 1], "ties")) k += 2;
    }
    // The list ends at the next clause word of the same level. Another SELECT, as after UNION, is
    // handled when the outer loop reaches it.
    const size_t end = Find(seq, k,
                            {"from", "into", "where", "group", "order", "union", "except", "intersect", "having",
                             "option", "for", "limit", "select"});
    if (k >= end) continue;
    std::vector<Seq> items = SplitCommas(Seq(seq.begin() + static_cast<long>(k), seq.begin() + static_cast<long>(end)));
    bool changed = false;
    for (Seq& item : items) {
      if (item.size() < 3 || item[0].group || !AtOp(item[1], "=")) continue;
      const Token& t = item[0].tok;
      // Variables are left alone, so SELECT @x = expr keeps its form. A keyword before "=" is not
      // taken for an alias either.
      if (!(t.kind == Token::Name || t.kind == Token::String || (t.kind == Token::Word && !IsKeyword(t.key)))) continue;
      Seq expr(item.begin() + 2, item.end());
      expr.front().tok.space = t.space;
      expr.push_back(MakeWord("AS"));
      // A word's key is lower-cased, so its text is used to keep the spelling of the column name.
      // For quoted names and strings the key is the content without quotes.
      expr.push_back(MakeName(t.kind == Token::Word ? t.text : t.key));
      item = std::move(expr);
      changed = true;
    }
    if (!changed) continue;
    Seq joined = JoinCommas(std::move(items));
    // Each changed item loses two nodes (name and "=") and gains two (AS and name), so the list
    // keeps its length and the outer loop's index stays valid.
    seq.erase(seq.begin() + static_cast<long>(k), seq.begin() + static_cast<long>(end));
    seq.insert(seq.begin() + static_cast<long>(k), joined.begin(), joined.end());
  }
}

// The limit is itself a query: it ranks the same rows by the same keys and counts those ranked n
// or better. For keys 10, 20, 20, 30 and n = 2 the ranks are 1, 2, 2, 4, so the count is 3 and
// both 20s are kept. ORDER BY must be the last clause, because everything after it is read as sort
// keys.
void RewriteTopWithTies(Seq& seq, size_t top, Node count) {
  if (top >= 1 && At(seq[top - 1], "distinct")) throw NotSupported("SELECT DISTINCT TOP ... WITH TIES");
  const size_t sel = top - 1;
  // Drops exactly four nodes: TOP, its count, WITH and TIES. The caller passes the count
  // separately, as it is needed again in the rank test.
  seq.erase(seq.begin() + static_cast<long>(top), seq.begin() + static_cast<long>(top) + 4);
  size_t order = seq.size();
  // The last match wins. An ORDER BY inside OVER (...) sits in a group and is not seen here.
  for (size_t k = sel; k + 1 < seq.size(); ++k)
    if (At(seq[k], "order") && At(seq[k + 1], "by")) order = k;
  if (order == seq.size())
    throw Error(err::kDatabase, "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause.",
                kSource);
  const size_t from = std::min(Find(seq, sel + 1, {"from"}), order);
  // The select list's aliases, which the rank's ORDER BY cannot name: it takes their expressions.
  std::map<std::string, Seq> aliases;
  for (const Seq& item :
       SplitCommas(Seq(seq.begin() + static_cast<long>(sel) + 1, seq.begin() + static_cast<long>(from)))) {
    const size_t n = item.size();
    if (n < 2 || !IsIdent(item[n - 1])) continue;
    const bool as = n >= 3 && At(item[n - 2], "as");
    const Node& before = item[n - 2];
    // Without AS, a trailing name is an alias only when the node before it can end an expression.
    // In "price p" it is one; in "t.price" or "a + b" an operator precedes it, so it belongs to
    // the expression.
    if (as || before.group || before.tok.kind == Token::Name || before.tok.kind == Token::String ||
        before.tok.kind == Token::Number || (before.tok.kind == Token::Word && !IsKeyword(before.tok.key)))
      aliases[NodeName(item[n - 1])] = Seq(item.begin(), item.end() - (as ? 2 : 1));
  }
  std::vector<Seq> keys = SplitCommas(Seq(seq.begin() + static_cast<long>(order) + 2, seq.end()));
  for (Seq& key : keys) {
    if (key.empty()) throw Syntax("by");
    if (key[0].tok.kind == Token::Number && !key[0].group)
      throw NotSupported("TOP ... WITH TIES ordered by a column number");
    // Only a key that is a lone name, with or without ASC or DESC, is looked up; a longer
    // expression stays as written.
    auto it = IsIdent(key[0]) && (key.size() == 1 || At(key[1], "asc") || At(key[1], "desc"))
                  ? aliases.find(NodeName(key[0]))
                  : aliases.end();
    // The parentheses keep the expression whole before ASC or DESC: with "price * qty AS total",
    // the key "total DESC" becomes "(price * qty) DESC".
    if (it != aliases.end()) key[0] = MakeGroup(it->second, true);
    key.front().tok.space = true;
  }
  Seq window{MakeWord("ORDER"), MakeWord("BY")};
  Append(window, JoinCommas(std::move(keys)));
  Node rank = MakeWord("rank");
  Seq ranked{
      MakeWord("SELECT"), rank, MakeGroup({}), MakeWord("OVER"), MakeGroup(std::move(window), true), MakeWord("AS"),
      MakeWord("q__rank")};
  // Everything from FROM up to ORDER BY is copied, WHERE and GROUP BY included, so the ranked rows
  // are the ones the query itself returns.
  Append(ranked, Seq(seq.begin() + static_cast<long>(from), seq.begin() + static_cast<long>(order)));
  count.tok.space = true;
  Seq kept{MakeWord("SELECT"),
           MakeWord("count"),
           MakeGroup({MakeOp("*")}),
           MakeWord("FROM"),
           MakeGroup(std::move(ranked), true),
           MakeWord("WHERE"),
           MakeWord("q__rank"),
           MakeOp("<=", true),
           count};
  seq.push_back(MakeWord("LIMIT"));
  seq.push_back(MakeGroup(std::move(kept), true));
}

// Leaves the statement untouched unless it reads UPDATE name SET with a FROM at the same level.
// The result is built in `out` and replaces `seq` only at the end, so a refused statement is not
// left half rewritten.
void RewriteUpdateFrom(Seq& seq) {
  if (seq.size() < 4 || !At(seq[0], "update") || !IsIdent(seq[1]) || !At(seq[2], "set")) return;
  const size_t from = Find(seq, 3, {"from"});
  if (from == seq.size()) return;
  const size_t where = Find(seq, from + 1, {"where"});
  const std::string target = NodeName(seq[1]);
  std::vector<Source> sources = Sources(seq, from + 1, where);
  for (const Source& s : sources)
    if (s.table.empty()) throw Syntax("from");
  // SET a.column = ...: SQLite names the columns of the target bare.
  std::vector<Seq> items = SplitCommas(Seq(seq.begin() + 3, seq.begin() + static_cast<long>(from)));
  for (Seq& item : items)
    if (item.size() > 3 && IsIdent(item[0]) && AtOp(item[1], ".") && IsIdent(item[2]) && AtOp(item[3], "=")) {
      item[2].tok.space = item[0].tok.space;
      item.erase(item.begin(), item.begin() + 2);
    }
  const size_t t = FindSource(sources, target);
  Seq out{seq[0]};
  if (t == sources.size()) {
    // The target is not among the sources: SQLite's UPDATE ... FROM as written.
    out.push_back(seq[1]);
    out.push_back(seq[2]);
    Append(out, JoinCommas(std::move(items)));
    Append(out, Seq(seq.begin() + static_cast<long>(from), seq.end()));
    seq = std::move(out);
    return;
  }
  // Any outer join is refused here, not just one on the target: its ON condition moved to WHERE
  // would drop the unmatched rows that the join is meant to keep.
  for (const Source& s : sources)
    if (OneOf(s.join, {"left", "right", "full"})) throw NotSupported("UPDATE ... FROM with an outer join");
  // The target's source becomes the UPDATE's table; inner joins become a list of sources with
  // their ON conditions in the WHERE clause, where they may name the target.
  const Source& own = sources[t];
  if (own.table[0].group) throw NotSupported("UPDATE of a derived table");
  out.push_back(own.table[0]);
  if (!own.Alias().empty()) {
    out.push_back(MakeWord("AS"));
    out.push_back(own.table.back());
  }
  Append(out, Seq{seq[2]});
  Append(out, JoinCommas(std::move(items)));
  std::vector<Seq> rest, conditions;
  // The target's own ON condition is collected too, though its table leaves the list; otherwise
  // the link between target and sources would be lost.
  for (size_t s = 0; s < sources.size(); ++s) {
    if (!sources[s].on.empty()) conditions.push_back(sources[s].on);
    if (s != t) rest.push_back(sources[s].table);
  }
  if (where < seq.size()) conditions.emplace_back(seq.begin() + static_cast<long>(where) + 1, seq.end());
  // With the target as the only source no FROM is written: "UPDATE a SET x = 1 FROM t a WHERE a.y
  // = 2" becomes "UPDATE t AS a SET x = 1 WHERE (a.y = 2)".
  if (!rest.empty()) {
    out.push_back(MakeWord("FROM"));
    for (Seq& r : rest) r.front().tok.space = true;
    Append(out, JoinCommas(std::move(rest)));
  }
  for (size_t c = 0; c < conditions.size(); ++c) {
    out.push_back(MakeWord(c ? "AND" : "WHERE"));
    // Each condition gets its own parentheses, so an OR inside one cannot spill over the ANDs that
    // join them.
    out.push_back(MakeGroup(std::move(conditions[c]), true));
  }
  seq = std::move(out);
}

void RewriteDeleteFrom(Seq& seq) {
  if (seq.empty() || !At(seq[0], "delete")) return;
  size_t k = 1;
  if (k < seq.size() && At(seq[k], "from")) ++k;
  // Only a second FROM after the target marks the joined form; a plain DELETE FROM t WHERE ... is
  // left as it is.
  if (k + 1 >= seq.size() || !IsIdent(seq[k]) || !At(seq[k + 1], "from")) return;
  const size_t from = k + 1;
  // The sources are parsed only to find the target's table. The subquery takes the FROM clause as
  // written, so outer joins can stay, and a row matched several times is still deleted once, as IN
  // tests membership.
  const std::vector<Source> sources = Sources(seq, from + 1, Find(seq, from + 1, {"where"}));
  for (const Source& s : sources)
    if (s.table.empty()) throw Syntax("from");
  const size_t t = FindSource(sources, NodeName(seq[k]));
  if (t == sources.size()) throw NotSupported("DELETE of a table its FROM clause does not name");
  Node qualifier = seq[k];
  qualifier.tok.space = true;
  Node dot = MakeOp(".");
  Node rowid = MakeWord("rowid");
  rowid.tok.space = false;
  Seq select{MakeWord("SELECT"), qualifier, dot, rowid};
  Append(select, Seq(seq.begin() + static_cast<long>(from), seq.end()));
  Seq out{seq[0],
          MakeWord("FROM"),
          sources[t].table[0],
          MakeWord("WHERE"),
          MakeWord("rowid"),
          MakeWord("IN"),
          MakeGroup(std::move(select), true)};
  out[2].tok.space = true;
  seq = std::move(out);
}

}  // namespace quillon::db::sqlite::translation
