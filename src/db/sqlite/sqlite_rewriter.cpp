// The rewrites of the SQL Server dialect translator: functions, table hints, TOP, '+', names,
// and the datetime values of comparisons, inserts and updates, each as a pass over the tree.
#include "db/sqlite/sqlite_rewriter.hpp"

#include "db/sqlite/sqlite_chains.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_statements.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

// --- Rewrites of calls ------------------------------------------------------------------------

namespace {

std::string TypeText(const Seq& seq) {
  std::string t;
  Emit(seq, t);
  std::string r;
  for (char c : t)
    if (c != ' ' && c != '"') r.push_back(c);
  return Lower(r);
}

}  // namespace

void RewriteCalls(Seq& seq) {
  for (Node& n : seq)
    if (n.group) RewriteCalls(n.kids);
  for (size_t i = 0; i < seq.size(); ++i) {
    Node& n = seq[i];
    if (n.group) continue;
    if (n.tok.kind == Token::Variable) {
      if (n.tok.text[0] == '?') continue;  // a variable of the batch, bound as a parameter
      if (n.tok.key == "@@identity") {
        Node call = MakeWord("sqlserver_identity");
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
      if (args.empty() || args[0].tok.kind != Token::Word || args[0].group)
        throw NotSupported(std::string(what) + " without a date part");
      args[0] = MakeString(args[0].tok.key);
    };
    if (fn == "isnull")
      rename("ifnull");
    else if (fn == "getdate")
      rename("sqlserver_getdate");
    else if (fn == "getutcdate")
      rename("sqlserver_getutcdate");
    else if (fn == "scope_identity" || fn == "ident_current") {
      if (fn == "ident_current") throw NotSupported("IDENT_CURRENT");
      rename("sqlserver_scope_identity");
    } else if (fn == "len")
      rename("sqlserver_len");
    else if (fn == "charindex")
      rename("sqlserver_charindex");
    else if (fn == "substring")
      rename("sqlserver_substring");
    else if (fn == "left")
      rename("sqlserver_left");
    else if (fn == "right")
      rename("sqlserver_right");
    else if (fn == "isnumeric")
      rename("sqlserver_isnumeric");
    else if (fn == "datediff") {
      rename("sqlserver_datediff");
      unitToString("DATEDIFF");
    } else if (fn == "dateadd") {
      rename("sqlserver_dateadd");
      unitToString("DATEADD");
    } else if (fn == "datepart") {
      rename("sqlserver_datepart");
      unitToString("DATEPART");
    } else if (fn == "datename") {
      // sqlserver_datename('unit', sqlserver_datepart('unit', d)): the name of the part's number.
      unitToString("DATENAME");
      Node part = MakeWord("sqlserver_datepart");
      part.tok.space = false;
      Seq inner = args;
      Seq outer{args[0], MakeOp(","), part, MakeGroup(std::move(inner))};
      args = std::move(outer);
      rename("sqlserver_datename");
    } else if (fn == "year" || fn == "month" || fn == "day") {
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
    } else if (OneOf(fn, {"patindex", "soundex", "difference", "str", "object_id", "newid", "quotename", "reverse",
                          "rand", "avg"})) {
      throw NotSupported(fn == "avg" ? "AVG (integer averages differ)" : "function " + n.tok.text);
    }
  }
}

// WITH (NOLOCK) and other table hints.
void DropTableHints(Seq& seq) {
  for (size_t i = 0; i + 1 < seq.size(); ++i) {
    if (seq[i].group) {
      DropTableHints(seq[i].kids);
      continue;
    }
    if (IsWord(seq[i].tok, "with") && seq[i + 1].group && !seq[i + 1].kids.empty() &&
        seq[i + 1].kids[0].tok.kind == Token::Word &&
        OneOf(seq[i + 1].kids[0].tok.key, {"nolock", "readuncommitted", "rowlock", "updlock", "holdlock", "readpast",
                                           "tablock", "paglock", "index"})) {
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
    if (i == 0 ||
        !(IsWord(seq[i - 1].tok, "select") || IsWord(seq[i - 1].tok, "distinct") || IsWord(seq[i - 1].tok, "all")))
      continue;
    if (i + 1 >= seq.size()) throw Syntax("top");
    Node count = seq[i + 1];
    if (count.group) {
      if (count.kids.size() != 1 || count.kids[0].tok.kind != Token::Number)
        throw NotSupported("TOP with an expression");
      count = count.kids[0];
    } else if (count.tok.kind != Token::Number) {
      throw Syntax("top");
    }
    const bool ties = i + 3 < seq.size() && IsWord(seq[i + 2].tok, "with") && IsWord(seq[i + 3].tok, "ties");
    if (!ties && i + 2 < seq.size() && (IsWord(seq[i + 2].tok, "percent") || IsWord(seq[i + 2].tok, "with")))
      throw NotSupported("TOP ... " + seq[i + 2].tok.text);
    for (size_t k = i; k < seq.size(); ++k)
      if (!seq[k].group && (IsWord(seq[k].tok, "union") || IsWord(seq[k].tok, "except") ||
                            IsWord(seq[k].tok, "intersect") || IsWord(seq[k].tok, "limit")))
        throw NotSupported("TOP in a compound SELECT");
    if (ties) {
      RewriteTopWithTies(seq, i, count);
      continue;
    }
    seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    count.tok.space = true;
    seq.push_back(MakeWord("LIMIT"));
    seq.push_back(count);
    --i;
  }
}

// --- '+' ------------------------------------------------------------------------------------

namespace {

bool EndsOperand(const Node& n) {
  if (n.group) return true;
  switch (n.tok.kind) {
    case Token::String:
    case Token::Number:
    case Token::Name:
    case Token::Variable:
      return true;
    case Token::Word:
      return !IsKeyword(n.tok.key) || n.tok.key == "end" || n.tok.key == "null";
    default:
      return false;
  }
}

// Nodes that stop an operand of '+' (operators binding more loosely than '+', keywords, commas).
bool Boundary(const Node& n) {
  if (n.group) return false;
  if (n.tok.kind == Token::Op) return !OneOf(n.tok.key, {"*", "/", "%", ".", "~"});
  if (n.tok.kind == Token::Word) return IsKeyword(n.tok.key) && !OneOf(n.tok.key, {"null", "case", "end"});
  return false;
}

// A chain of numbers this short is left as written; longer ones are written in chunks.
constexpr size_t kShortChain = 64;
}  // namespace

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
      if (!x.group && IsWord(x.tok, "end") && caseDepth > 0) {
        --caseDepth;
        operands.back().push_back(x);
        continue;
      }
      if (caseDepth > 0) {
        operands.back().push_back(x);
        continue;
      }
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
    Kind accKind = KindOf(operands[0], 0, operands[0].size(), ctx);
    ChainBuilder acc(operands[0]);
    bool changed = false;
    for (size_t o = 0; o < ops.size(); ++o) {
      Seq rhs = operands[o + 1];
      const Kind rk = KindOf(rhs, 0, rhs.size(), ctx);
      if (ops[o] == "-") {
        if (accKind == Kind::Date || rk == Kind::Date)
          throw NotSupported("datetime arithmetic with - (use DATEADD or DATEDIFF)");
        acc.Push(ChainBuilder::Op::Arith, std::move(rhs), true);
        accKind = Kind::Number;
        continue;
      }
      if (accKind == Kind::Date || rk == Kind::Date) throw NotSupported("datetime arithmetic with + (use DATEADD)");
      if (accKind == Kind::Number && rk == Kind::Number) {
        acc.Push(ChainBuilder::Op::Arith, std::move(rhs));
        accKind = Kind::Number;
      } else if (accKind == Kind::Text && rk == Kind::Text) {
        acc.Push(ChainBuilder::Op::Concat, std::move(rhs));
        accKind = Kind::Text;
        changed = true;
      } else {
        acc.Push(ChainBuilder::Op::Add, std::move(rhs));
        accKind = Kind::Unknown;
        changed = true;
      }
    }
    if (!changed && ops.size() < kShortChain) {  // numbers only: SQLite reads the chain as it is
      i = k;
      continue;
    }
    Node g = MakeGroup(acc.Build(), seq[begin].tok.space);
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
    if (after + 1 < seq.size() && isCmp(seq[after]) && seq[after + 1].tok.kind == Token::String &&
        !seq[after + 1].group)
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

namespace {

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

}  // namespace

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
      if (!seq[k].group && (IsWord(seq[k].tok, "from") || IsWord(seq[k].tok, "union"))) {
        from = k;
        break;
      }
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
    if (!seq[k].group && IsWord(seq[k].tok, "set")) {
      setAt = k;
      break;
    }
  if (!setAt) return;
  const std::string target = NodeName(seq[setAt - 1]);
  std::string table = ctx.aliases.count(target) ? ctx.aliases[target] : target;
  const TableInfo* info = ctx.schema.Table(table);
  if (!info) return;
  size_t end = seq.size();
  for (size_t k = setAt + 1; k < seq.size(); ++k)
    if (!seq[k].group && (IsWord(seq[k].tok, "where") || IsWord(seq[k].tok, "from"))) {
      end = k;
      break;
    }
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
    if (seq[i].group) {
      RewriteNames(seq[i].kids);
      continue;
    }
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

}  // namespace quillon::db::sqlite::translation
