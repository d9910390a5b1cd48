// The rewrites of the SQL Server dialect translator: functions, table hints, TOP, '+', names,
// and the datetime values of comparisons, inserts and updates, each as a pass over the tree.
#include "db/sqlite/sqlite_rewriter.hpp"

#include "core/text.hpp"
#include "db/sqlite/sqlite_chains.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_statements.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"
#include "db/sqlite/sqlite_types.hpp"

namespace quillon::db::sqlite::translation {

// --- Rewrites of calls ------------------------------------------------------------------------

namespace {

// The type goes to the runtime functions as one compact string: the tokens are written out, blanks
// and double quotes dropped and the rest lowercased, so VARCHAR (20) becomes varchar(20).
std::string TypeText(const Seq& seq) {
  std::string t;
  Emit(seq, t);
  std::string r;
  for (char c : t)
    if (c != ' ' && c != '"') r.push_back(c);
  return Lower(r);
}

}  // namespace

// Groups are rewritten before the calls around them, so the arguments moved or copied below are
// already in their final form. The groups built here are not visited again.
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
        // The insertion may move the nodes of seq, so n must not be used after it; the loop goes
        // on at the new empty group, which it skips.
        seq.insert(seq.begin() + static_cast<long>(i) + 1, MakeGroup({}));
        continue;
      }
      throw NotSupported("variable " + n.tok.text);
    }
    if (n.tok.kind != Token::Word || !IsCall(seq, i)) continue;
    // fn is a copy because rename overwrites the key it comes from. n and args refer into seq, so
    // the branches below may change a name or its arguments but must not add or remove nodes of
    // seq itself.
    const std::string fn = n.tok.key;
    Seq& args = seq[i + 1].kids;
    auto rename = [&](const char* to) {
      n.tok.text = to;
      n.tok.key = to;
    };
    // A date part is a bare word, which SQLite would read as a column name, so it is turned into a
    // string: DATEDIFF(day, a, b) becomes sqlserver_datediff('day', a, b). Anything but a word in
    // first place is refused.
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
    else if (fn == "replace")
      rename("sqlserver_replace");
    else if (fn == "round")
      rename("sqlserver_round");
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
      // The unit is a string by now, so both calls get it quoted. The arguments are copied into
      // inner rather than moved, because args[0] is still read to build outer.
      Node part = MakeWord("sqlserver_datepart");
      part.tok.space = false;
      Seq inner = args;
      Seq outer{args[0], MakeOp(","), part, MakeGroup(std::move(inner))};
      args = std::move(outer);
      rename("sqlserver_datename");
    } else if (fn == "year" || fn == "month" || fn == "day") {
      // The part is put in front of the argument, so YEAR(d) becomes sqlserver_datepart('yy', d).
      Seq a;
      a.push_back(MakeString(fn == "year" ? "yy" : fn == "month" ? "mm" : "dd"));
      a.push_back(MakeOp(","));
      for (Node& k : args) a.push_back(std::move(k));
      args = std::move(a);
      rename("sqlserver_datepart");
    } else if (fn == "convert") {
      // The type comes first and becomes a string, while the value and a style, if given, keep
      // their places. The comma in decimal(10,2) lies in a group of its own and does not split the
      // arguments.
      std::vector<Seq> parts = SplitCommas(args);
      if (parts.size() < 2 || parts[0].empty()) throw Syntax("convert");
      parts[0] = Seq{MakeString(TypeText(parts[0]))};
      args = JoinCommas(std::move(parts));
      rename("sqlserver_convert");
    } else if (fn == "cast") {
      // The last AS at this level separates value and type; one inside a nested group is not seen.
      // The two then change places so that CAST shares the function of CONVERT: CAST(x AS
      // decimal(10,2)) becomes sqlserver_convert('decimal(10,2)', x).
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
                          "rand"})) {
      // These are refused while translating. A function named in none of the branches passes
      // through unchanged, for SQLite to resolve.
      throw NotSupported("function " + n.tok.text);
    }
  }
}

// WITH (NOLOCK) and other table hints.
void DropTableHints(Seq& seq) {
  // A hint takes two nodes, the word and its parentheses, so the loop stops one node short of the
  // end; a group in last place is visited after it.
  for (size_t i = 0; i + 1 < seq.size(); ++i) {
    if (seq[i].group) {
      DropTableHints(seq[i].kids);
      continue;
    }
    // The first word in the parentheses decides, and the whole group goes with it. A common table
    // expression is not caught, since a name follows its WITH and not a group.
    if (IsWord(seq[i].tok, "with") && seq[i + 1].group && !seq[i + 1].kids.empty() &&
        seq[i + 1].kids[0].tok.kind == Token::Word &&
        OneOf(seq[i + 1].kids[0].tok.key, {"nolock", "readuncommitted", "rowlock", "updlock", "holdlock", "readpast",
                                           "tablock", "paglock", "index"})) {
      // Stepping back makes the next round look at the node that moved into this place. At i == 0
      // the unsigned index wraps around and the loop's increment brings it back to 0.
      seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
      --i;
    }
  }
  if (!seq.empty() && seq.back().group) DropTableHints(seq.back().kids);
}

// SELECT TOP n ... -> SELECT ... LIMIT n (at the end of the same level).
void RewriteTop(Seq& seq) {
  // Subqueries come first, and since each group is a level of its own, their LIMIT ends up inside
  // their own parentheses.
  for (Node& n : seq)
    if (n.group) RewriteTop(n.kids);
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group || !IsWord(seq[i].tok, "top")) continue;
    // TOP is the clause only right after SELECT, DISTINCT or ALL; elsewhere the word may be a name
    // and is left alone.
    if (i == 0 ||
        !(IsWord(seq[i - 1].tok, "select") || IsWord(seq[i - 1].tok, "distinct") || IsWord(seq[i - 1].tok, "all")))
      continue;
    if (i + 1 >= seq.size()) throw Syntax("top");
    // A copy, because the node is erased from seq before the number is appended again as the
    // operand of LIMIT.
    Node count = seq[i + 1];
    // TOP (10) is reduced to the bare number 10; parentheses holding anything other than a single
    // number are refused.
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
    // LIMIT goes to the end of the level, where SQLite applies it to the whole compound, whereas
    // TOP counts the rows of its own SELECT. A set operator or another LIMIT after TOP is
    // therefore refused.
    for (size_t k = i; k < seq.size(); ++k)
      if (!seq[k].group && (IsWord(seq[k].tok, "union") || IsWord(seq[k].tok, "except") ||
                            IsWord(seq[k].tok, "intersect") || IsWord(seq[k].tok, "limit")))
        throw NotSupported("TOP in a compound SELECT");
    if (ties) {
      RewriteTopWithTies(seq, i, count);
      continue;
    }
    // SELECT TOP 10 a FROM t ORDER BY a becomes SELECT a FROM t ORDER BY a LIMIT 10. The end of
    // the level is the right place because SQLite wants LIMIT after ORDER BY.
    seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    count.tok.space = true;
    seq.push_back(MakeWord("LIMIT"));
    seq.push_back(count);
    --i;
  }
}

// --- '+' ------------------------------------------------------------------------------------

namespace {

// Nodes that stop an operand of '+' (operators binding more loosely than '+', keywords, commas).
bool Boundary(const Node& n) {
  // A group belongs to its operand, as parentheses or as the arguments of a call.
  if (n.group) return false;
  // The operators listed bind more tightly than '+' and stay inside an operand: in a * b + c the
  // first operand is a * b. Any other operator ends it, '+' and '-' included, so callers have to
  // tell a sign from a binary operator themselves.
  if (n.tok.kind == Token::Op) return !OneOf(n.tok.key, {"*", "/", "%", ".", "~"});
  if (n.tok.kind == Token::Word) return IsKeyword(n.tok.key) && !OneOf(n.tok.key, {"null", "case", "end"});
  return false;
}

// A chain of numbers this short is left as written; longer ones are written in chunks.
constexpr size_t kShortChain = 64;
}  // namespace

// Nested groups are rewritten first. At each level a whole chain of '+' and '-' is then found,
// split into operands, folded from the left by type and, if anything changed, put back as one
// group.
void RewritePlus(Seq& seq, Context& ctx) {
  for (Node& n : seq)
    if (n.group) RewritePlus(n.kids, ctx);
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i].group || !(IsOp(seq[i].tok, "+") || IsOp(seq[i].tok, "-")) || i == 0 || !EndsOperand(seq[i - 1]))
      continue;
    // Find the chain around this '+': operands separated by binary '+' or '-'.
    size_t begin = i;
    while (begin > 0) {
      const Node& p = seq[begin - 1];
      if (!p.group && IsWord(p.tok, "end")) {
        // WHEN and THEN are keywords and would stop the walk, so it jumps from END straight to the
        // matching CASE. d counts the nested ENDs still open; reaching the start of the sequence
        // without a match is a syntax error.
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
    // While a CASE is open, everything up to its END goes to the current operand, so a '+' inside
    // it does not split this chain.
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
      // A '+' or '-' is binary only if the current operand is complete; otherwise it is a sign and
      // belongs to the operand. Thus a - -b gives the operands a and -b with a single operator
      // between them.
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
    // The sequence ended right after an operator, with nothing to its right.
    if (operands.back().empty()) throw Syntax("+");
    if (ops.size() >= kMaxChain) throw NestedTooDeeply();
    // Fold left to right.
    SqlType accType = TypeOf(operands[0], ctx);
    // acc is the expression folded so far and accType its type; the two have to change together,
    // because the type on the left decides what the next operator means. For a datetime d, d + 1 +
    // 2 adds one day and then two more, not a number first.
    ChainBuilder acc(operands[0]);
    bool changed = false;
    bool intRun = false;  // the run being built is int arithmetic, checked once at its end
    auto call = [](const char* fn, Seq args) {
      if (!args.empty()) args.front().tok.space = false;
      return Seq{MakeWord(fn), MakeGroup(std::move(args))};
    };
    // int arithmetic overflows past 32 bits as SQL Server's int does. A run of int terms is
    // checked as a whole (SQLite adds them in 64 bits), so a chain that overflows and comes
    // back within range in the middle is not refused.
    auto endIntRun = [&] {
      // With no run open this does nothing, so a branch can call it unconditionally. It must be
      // called before a term of another kind is added, or the range check would enclose that term
      // too.
      if (!intRun) return;
      acc = ChainBuilder(call("sqlserver_checked_int", acc.Build()));
      intRun = false;
    };
    for (size_t o = 0; o < ops.size(); ++o) {
      Seq rhs = operands[o + 1];
      const SqlType rType = TypeOf(rhs, ctx);
      const bool minus = ops[o] == "-";
      if (accType.IsDate() || rType.IsDate()) {
        // datetime + n, n + datetime and datetime - n count days.
        if (accType.IsDate() == rType.IsDate() || !(accType.IsDate() ? rType : accType).IsNumber() ||
            (minus && !accType.IsDate()))
          throw NotSupported(minus ? "datetime arithmetic with - (use DATEADD or DATEDIFF)"
                                   : "datetime arithmetic with + (use DATEADD)");
        endIntRun();
        Seq built = acc.Build();
        // The datetime is the first argument whichever side it stood on, and the last one is the
        // sign: 5 + d passes d, 5 and 1, while d - 3 passes d, 3 and -1.
        Seq args = accType.IsDate() ? built : rhs;
        args.push_back(MakeOp(","));
        for (Node& r : Parenthesized(accType.IsDate() ? rhs : built)) args.push_back(r);
        args.push_back(MakeOp(","));
        Node sign;
        sign.tok.kind = Token::Number;
        sign.tok.text = sign.tok.key = minus ? "-1" : "1";
        args.push_back(sign);
        acc = ChainBuilder(call("sqlserver_add_days", std::move(args)));
        accType = SqlType{SqlType::DateTime, 0, 0};
        changed = true;
        continue;
      }
      if (accType.IsNumber() && (minus || rType.IsNumber())) {
        const SqlType result = Arithmetic(accType, minus ? '-' : '+', rType);
        // Only int results of two integer operands are checked. When another type joins, the run
        // before it is closed first: with int columns a and b, a + b + 1.5 becomes
        // sqlserver_checked_int(a + b) + 1.5.
        const bool checked = result.base == SqlType::Int && accType.IsInteger() && rType.IsInteger();
        if (!checked) endIntRun();
        acc.Push(ChainBuilder::Op::Arith, std::move(rhs), minus);
        if (checked) intRun = changed = true;
        accType = result;
      } else if (minus) {
        // A minus whose left side is not known to be a number stays SQLite's own minus. It does
        // not set changed, so a short chain made only of such terms is left as written.
        endIntRun();
        acc.Push(ChainBuilder::Op::Arith, std::move(rhs), true);
        accType = Arithmetic(accType, '-', rType);
      } else if (accType.IsText() && rType.IsText()) {
        endIntRun();
        // A char(n) joins with its blanks, whether or not they were stored.
        auto padded = [&](Seq x, const SqlType& t) {
          // The value is converted to its own char type to bring the blanks back: a char(5) column
          // c joined with 'x' gives sqlserver_convert('char(5)', c) || 'x'. A length of 1 or less
          // needs no padding.
          if ((t.base != SqlType::Char && t.base != SqlType::NChar) || t.length <= 1) return x;
          Seq args{MakeString(t.Name()), MakeOp(",")};
          for (Node& n : x) args.push_back(std::move(n));
          return call("sqlserver_convert", std::move(args));
        };
        if (o == 0) acc = ChainBuilder(padded(operands[0], accType));  // later terms of acc are padded already
        acc.Push(ChainBuilder::Op::Concat, padded(std::move(rhs), rType));
        accType = Arithmetic(accType, '+', rType);
        changed = true;
      } else {
        endIntRun();
        // A text with a number, or an operand of unknown type, is left to sqlserver_add at run
        // time. The result then has no known type either, so a following '+' cannot be settled
        // here by type alone.
        acc.Push(ChainBuilder::Op::Add, std::move(rhs));
        accType = SqlType{};
        changed = true;
      }
    }
    endIntRun();
    if (!changed && ops.size() < kShortChain) {  // numbers only: SQLite reads the chain as it is
      // Continues behind the chain, so that its remaining operators do not start the same search
      // again.
      i = k;
      continue;
    }
    // The group keeps the chain one operand for whatever surrounds it, and it takes the blank of
    // the chain's first token, which has to be read before the erase.
    Node g = MakeGroup(acc.Build(), seq[begin].tok.space);
    seq.erase(seq.begin() + static_cast<long>(begin), seq.begin() + static_cast<long>(k));
    seq.insert(seq.begin() + static_cast<long>(begin), std::move(g));
    i = begin;
  }
}

// --- Datetime values ------------------------------------------------------------------------

namespace {

// Wraps a value for a column: literals are converted now, expressions at run time.
Seq StoreValue(Seq v, const ColumnInfo& c, Context& ctx) {
  // The value comes back unchanged where the column can take it as it is; otherwise it is wrapped
  // in sqlserver_store. GETDATE() is recognized by the name RewriteCalls gives it, so that pass
  // has to run earlier.
  const SqlType t = ParseSqlType(c.type);
  if (v.empty() || (v.size() == 1 && !v[0].group && IsWord(v[0].tok, "null"))) return v;
  if (t.IsDate()) {
    if (v.size() == 1 && !v[0].group && v[0].tok.kind == Token::String) {
      // A literal that is no valid datetime fails here, during translation, before the statement
      // runs.
      Node d = MakeString(CanonicalOrThrow(v[0].tok.key));
      d.tok.space = v[0].tok.space;
      return Seq{d};
    }
    // GETDATE() already gives a datetime as a datetime column holds it.
    if (t.base == SqlType::DateTime && v.size() == 2 && !v[0].group && IsWord(v[0].tok, "sqlserver_getdate") &&
        v[1].group && v[1].kids.empty())
      return v;
  } else if (t.IsText() && t.length > 0) {
    const SqlType vt = TypeOf(v, ctx);
    if (v.size() == 1 && !v[0].group && v[0].tok.kind == Token::String) {
      // Only trailing blanks may be lost. For varchar(3), 'ab' followed by three blanks is cut to
      // 'ab' and one blank, while 'abcd' raises the truncation error.
      const std::string& s = v[0].tok.key;
      if (text::Length(text::RTrim(s)) > static_cast<size_t>(t.length))
        throw Error(err::kDatabase, kTruncated, kSource);
      if (text::Length(s) > static_cast<size_t>(t.length)) {
        Node cut = MakeString(text::Left(s, static_cast<size_t>(t.length)));
        cut.tok.space = v[0].tok.space;
        return Seq{cut};
      }
      return v;
    }
    if (vt.IsText() && vt.length > 0 && vt.length <= t.length) return v;
    if (vt.IsInteger() && t.length >= 11) return v;
  } else if (t.IsNumber()) {
    const SqlType vt = TypeOf(v, ctx);
    const bool literal = v.size() == 1 && !v[0].group && v[0].tok.kind == Token::Number;
    if (t.base == SqlType::Decimal) {
      // A whole number with room in the precision is stored as it is.
      const std::string& digits = literal ? v[0].tok.key : std::string();
      // The precision less the scale is the room before the decimal point: decimal(5,2) leaves
      // three digits, so 123 is stored directly and 1234 goes through the conversion, which
      // decides at run time.
      if (literal && vt.IsInteger() && static_cast<int>(digits.size()) <= t.length - t.scale) return v;
    } else if (vt.IsInteger() && t.base >= SqlType::Int && vt.base <= t.base) {
      // The comparison relies on the order of the SqlType bases: an integer goes in as it is if
      // its base ranks no higher than the column's. Columns ranking below Int get the run-time
      // conversion.
      return v;
    }
    if (t.base == SqlType::Float || t.base == SqlType::Real) {
      if (vt.IsNumber()) return v;
    }
  } else {
    return v;
  }
  // Read before the nodes of v are moved away, since the new call takes over the blank in front of
  // the value.
  const bool space = !v.empty() && v.front().tok.space;
  Seq args{MakeString(t.IsDate() ? "datetime" : t.Name()), MakeOp(",")};
  for (Node& n : v) args.push_back(std::move(n));
  // args[2] is the first node of the value, after the type and the comma. It exists because an
  // empty value has already returned above.
  args[2].tok.space = true;
  Node w = MakeWord("sqlserver_store");
  w.tok.space = space;
  return Seq{w, MakeGroup(std::move(args))};
}

}  // namespace

void RewriteInsertValues(Seq& seq, Context& ctx, Statement& st) {
  // INSERT [INTO] table [(columns)] VALUES (...), ... | SELECT ...
  size_t i = 1;
  if (i < seq.size() && IsWord(seq[i].tok, "into")) ++i;
  if (i >= seq.size() || !IsIdent(seq[i])) return;
  std::string table = NodeName(seq[i]);
  if (i + 2 < seq.size() && IsOp(seq[i + 1].tok, ".") && IsIdent(seq[i + 2])) {  // dbo.table
    // The qualifier and its dot are erased, so i now points at the table name, which needs a blank
    // after INTO or INSERT.
    seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    seq[i].tok.space = true;
    table = NodeName(seq[i]);
  }
  // Set before the schema lookup, so the statement knows its table even when the schema does not
  // and the values stay as they are.
  st.insertTable = table;
  const TableInfo* info = ctx.schema.Table(table);
  if (!info) return;
  ++i;
  std::vector<const ColumnInfo*> cols;
  if (i < seq.size() && seq[i].group) {
    for (const Seq& part : SplitCommas(seq[i].kids)) {
      if (part.size() != 1) throw Syntax("insert");
      // A column the schema does not know is kept as a null pointer, so that the later columns
      // still line up with their values; wrap leaves its value alone.
      cols.push_back(info->Find(NodeName(part[0])));
    }
    ++i;
  } else {
    for (const ColumnInfo& c : info->columns) cols.push_back(&c);
  }
  if (i >= seq.size()) return;
  auto wrap = [&](std::vector<Seq>& values) {
    // Stops at the shorter of the two lists. Surplus values stay in the statement untouched, and a
    // mismatch in number is not reported here.
    for (size_t v = 0; v < values.size() && v < cols.size(); ++v)
      if (cols[v]) values[v] = StoreValue(std::move(values[v]), *cols[v], ctx);
  };
  if (IsWord(seq[i].tok, "values")) {
    for (size_t k = i + 1; k < seq.size(); ++k) {
      // Each group after VALUES is one row; the commas between rows are skipped.
      if (!seq[k].group) continue;
      std::vector<Seq> values = SplitCommas(seq[k].kids);
      wrap(values);
      seq[k].kids = JoinCommas(std::move(values));
    }
  } else if (IsWord(seq[i].tok, "select")) {
    // The select list ends at the first FROM or UNION of this level. The FROM of a subquery lies
    // inside a group and does not count.
    size_t from = seq.size();
    for (size_t k = i + 1; k < seq.size(); ++k)
      if (!seq[k].group && (IsWord(seq[k].tok, "from") || IsWord(seq[k].tok, "union"))) {
        from = k;
        break;
      }
    Seq list(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(from));
    // DISTINCT or ALL would become part of the first value and end up inside its conversion, so
    // such a list is left as it is. A TOP would do the same, hence RewriteTop has to run before
    // this pass.
    if (!list.empty() && !list[0].group && (IsWord(list[0].tok, "distinct") || IsWord(list[0].tok, "all"))) return;
    std::vector<Seq> values = SplitCommas(list);
    wrap(values);
    Seq joined = JoinCommas(std::move(values));
    // Without the blank, SELECT and the first value would run together when the tree is written
    // out.
    if (!joined.empty()) joined.front().tok.space = true;
    seq.erase(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(from));
    seq.insert(seq.begin() + static_cast<long>(i) + 1, joined.begin(), joined.end());
  }
}

void RewriteUpdateValues(Seq& seq, Context& ctx) {
  // UPDATE table SET col = expr, ... [FROM ...] [WHERE ...]
  if (seq.size() < 2 || !IsIdent(seq[1])) return;
  // 0 stands for not found, which is unambiguous because the search starts at index 2.
  size_t setAt = 0;
  for (size_t k = 2; k < seq.size(); ++k)
    if (!seq[k].group && IsWord(seq[k].tok, "set")) {
      setAt = k;
      break;
    }
  if (!setAt) return;
  // The name right before SET is the target, qualified or not. In UPDATE a SET ... FROM t a it is
  // an alias, which ctx.aliases leads back to t, so CollectTables must have filled it by now.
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
    // The first '=' of an item is the assignment; later ones belong to the value, as in x = CASE
    // WHEN a = b THEN 1 END. The node before it is the column, so t.x = 1 works as well.
    size_t eq = 0;
    while (eq < item.size() && !(IsOp(item[eq].tok, "=") && !item[eq].group)) ++eq;
    if (eq == 0 || eq >= item.size()) continue;
    const ColumnInfo* c = info->Find(NodeName(item[eq - 1]));
    if (!c) continue;
    Seq value(item.begin() + static_cast<long>(eq) + 1, item.end());
    Seq wrapped = StoreValue(std::move(value), *c, ctx);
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
    // A qualified name needs three nodes: qualifier, dot and name.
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
      // After the erase i is at the name itself, and the loop moves on past it: dbo.t.x becomes
      // t.x. A dbo that follows a dot, as in other.dbo.t, is not touched.
      seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(i) + 2);
    }
  }
}

}  // namespace quillon::db::sqlite::translation
