// The rewrites that follow from the SQL Server types of expressions (sqlite_types.hpp): text
// comparison under the default collation wherever SQLite would compare bytes, text literals
// read as the datetime or number they are compared with, isnull's second argument converted to
// the type of its first, division and int arithmetic with SQL Server's results and errors, AVG,
// and the source type of a number CONVERT writes as text.
#include <algorithm>

#include "core/text.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"
#include "db/sqlite/sqlite_types.hpp"

namespace quillon::db::sqlite::translation {

namespace {

// These operators end an operand for StopsOperand and mark the places where RewriteComparisons
// looks for a literal to convert or a text to collate.
bool IsComparison(const Node& n) {
  return !n.group && n.tok.kind == Token::Op && OneOf(n.tok.key, {"=", "<", ">", "<=", ">=", "<>", "!=", "!<", "!>"});
}

// A node that ends an operand: commas, comparisons and keywords other than those inside one.
bool StopsOperand(const Node& n) {
  // A parenthesised group is one part of an operand, whatever it holds. Arithmetic operators do
  // not stop an operand either, so in `a + 1 = b` the left side is all of `a + 1`.
  if (n.group) return false;
  if (n.tok.kind == Token::Op) return IsOp(n.tok, ",") || IsOp(n.tok, ";") || IsComparison(n);
  // NULL is a value, COLLATE belongs to the expression before it, and CASE and END must be seen by
  // the scans so that they can jump over the whole block.
  if (n.tok.kind == Token::Word) return IsKeyword(n.tok.key) && !OneOf(n.tok.key, {"null", "case", "end", "collate"});
  return false;
}

// Walks backwards from the END at `endAt`, counting each END up and each CASE down, so nested
// blocks cancel out and the CASE that brings the count to zero is the partner. An END without a
// CASE gives 0, the start of the level.
size_t MatchingCase(const Seq& seq, size_t endAt) {
  int d = 0;
  for (size_t k = endAt + 1; k-- > 0;) {
    if (seq[k].group) continue;
    if (IsWord(seq[k].tok, "end")) ++d;
    if (IsWord(seq[k].tok, "case") && --d == 0) return k;
  }
  return 0;
}

// The forward counterpart of MatchingCase. An unclosed CASE gives the last index, so callers that
// add one land on seq.size() and their loops end.
size_t MatchingEnd(const Seq& seq, size_t caseAt) {
  int d = 0;
  for (size_t k = caseAt; k < seq.size(); ++k) {
    if (seq[k].group) continue;
    if (IsWord(seq[k].tok, "case")) ++d;
    if (IsWord(seq[k].tok, "end") && --d == 0) return k;
  }
  return seq.size() - 1;
}

// The operand ending just before `at`; with `factors`, only the factors of '*', '/' or '%'
// back to a looser operator.
size_t OperandStart(const Seq& seq, size_t at, bool factors = false) {
  // `b` is the first node taken so far and moves left. The result equals `at` when there is no
  // operand, which callers must test before using the range.
  size_t b = at;
  while (b > 0) {
    const Node& p = seq[b - 1];
    // Jumping straight to the CASE keeps the WHEN, THEN and ELSE inside the block from being taken
    // for the keywords that stop an operand.
    if (!p.group && IsWord(p.tok, "end")) {
      b = MatchingCase(seq, b - 1);
      continue;
    }
    if (StopsOperand(p)) break;
    if (factors && !p.group && p.tok.kind == Token::Op && OneOf(p.tok.key, {"+", "-", "||"})) {
      // A sign directly after an operator or at the start belongs to the factor.
      if (b >= 2 && !(seq[b - 2].tok.kind == Token::Op && !seq[b - 2].group) && !StopsOperand(seq[b - 2])) break;
    }
    --b;
  }
  return b;
}

// The operand starting at `from`.
size_t OperandEnd(const Seq& seq, size_t from) {
  size_t e = from;
  while (e < seq.size()) {
    const Node& n = seq[e];
    // A whole CASE ... END counts as one step here too, since its inner keywords would otherwise
    // cut the operand short.
    if (!n.group && IsWord(n.tok, "case")) {
      e = MatchingEnd(seq, e) + 1;
      continue;
    }
    if (StopsOperand(n) && !(e == from && (IsOp(n.tok, "-") || IsOp(n.tok, "+")))) break;
    ++e;
  }
  return e;
}

// True for `a` and `t.a`. Callers leave such operands alone: a column brings its own declared
// collation into a SQLite comparison, while the result of an expression such as a call has none.
bool IsBareColumn(const Seq& seq, size_t b, size_t e) {
  // The node after the range is looked at as well, because a name followed by a group is a
  // function call and not a column.
  if (e - b == 1) return IsIdent(seq[b]) && !(b + 1 < seq.size() && seq[b + 1].group);
  return e - b == 3 && IsIdent(seq[b]) && IsOp(seq[b + 1].tok, ".") && IsIdent(seq[b + 2]);
}

// True only when the literal is the whole operand, so a string inside a longer expression is never
// converted.
bool IsStringAt(const Seq& seq, size_t b, size_t e) {
  return e - b == 1 && !seq[b].group && seq[b].tok.kind == Token::String;
}

// seq[b, e) -> (seq[b, e)) COLLATE sqlserver_ci; returns the nodes it takes now.
size_t Collate(Seq& seq, size_t b, size_t e) {
  // The blank before the operand moves to the new group, so the emitted text keeps its spacing
  // outside the parenthesis. The parentheses are needed because COLLATE binds tighter than other
  // operators: without them `a || 'x' COLLATE c` would apply to 'x' alone.
  const bool space = seq[b].tok.space;
  Seq inner(seq.begin() + static_cast<long>(b), seq.begin() + static_cast<long>(e));
  inner.front().tok.space = false;
  Node g = MakeGroup(std::move(inner), space);
  // The erase and insert invalidate references into `seq` and shift every index from `e` on.
  // Callers must therefore recompute their position from the returned count, or work from the end
  // of the level backwards.
  seq.erase(seq.begin() + static_cast<long>(b), seq.begin() + static_cast<long>(e));
  seq.insert(seq.begin() + static_cast<long>(b), {std::move(g), MakeWord("COLLATE"), MakeWord(kCollation)});
  return 3;
}

// The wording depends on the target type, and only the last form quotes the value.
Error ConversionError(const std::string& value, const SqlType& to) {
  std::string m;
  if (to.base == SqlType::Decimal)
    m = "Error converting data type varchar to numeric.";
  else if (to.base == SqlType::Float || to.base == SqlType::Real)
    m = "Error converting data type varchar to float.";
  else if (to.base == SqlType::Money || to.base == SqlType::SmallMoney)
    m = "Cannot convert a char value to money. The char value has incorrect syntax.";
  else
    m = "Conversion failed when converting the varchar value '" + value + "' to data type " + to.Name() + ".";
  return Error(err::kDatabase, m, kSource);
}

// A text literal as the number of type `to` it converts to, or SQL Server's conversion error.
Node NumberLiteral(const Node& lit, const SqlType& to) {
  // Surrounding blanks are ignored for the conversion, but an error quotes the literal as it was
  // written.
  const std::string v(text::Trim(lit.tok.key));
  std::string out;
  if (to.base == SqlType::Bit && (Lower(v) == "true" || Lower(v) == "false")) {
    out = Lower(v) == "true" ? "1" : "0";
  } else {
    size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    const size_t digits = i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    // An empty or blank string is accepted and becomes 0 further down. A sign alone has no digits
    // and fails.
    bool ok = i > digits || v.empty();
    // Integer targets get no fraction, so '12.5' compared with an int stops at the point, leaves
    // characters unread and raises the conversion error.
    if (!to.IsInteger() && i < v.size() && v[i] == '.') {
      ++i;
      const size_t frac = i;
      while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
      // Digits on either side of the point are enough: '5.' and '.5' pass, '.' alone does not.
      ok = ok || i > frac;
    }
    // An exponent is read for float and real only, and once the 'e' is there it needs at least one
    // digit.
    if ((to.base == SqlType::Float || to.base == SqlType::Real) && ok && i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
      ++i;
      if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
      const size_t exp = i;
      while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
      ok = i > exp;
    }
    if (!ok || i != v.size()) throw ConversionError(lit.tok.key, to);
    // The text is brought to a plain SQLite number: '+5' becomes 5, '.5' becomes 0.5, '-.5'
    // becomes -0.5 and '5.' becomes 5.0.
    out = v.empty() ? "0" : v[0] == '+' ? v.substr(1) : v;
    if (out.front() == '.' || (out.front() == '-' && out.size() > 1 && out[1] == '.'))
      out.insert(out.front() == '-' ? 1 : 0, "0");
    if (!out.empty() && out.back() == '.') out.push_back('0');
  }
  Node n;
  n.tok.kind = Token::Number;
  // A negative number is emitted in parentheses, so its minus sign cannot join a '-' before it
  // into the start of a comment. The key keeps the bare number.
  n.tok.text = out.front() == '-' ? "(" + out + ")" : out;
  n.tok.key = out;
  n.tok.space = lit.tok.space;
  return n;
}

// The literal stays a string but takes the canonical form, since SQLite compares datetimes kept as
// text character by character and two spellings of one moment would differ.
Node DateLiteral(const Node& lit) {
  Node c = MakeString(CanonicalOrThrow(lit.tok.key));
  c.tok.space = lit.tok.space;
  return c;
}

// A text literal compared with a value of type `t`: read as a datetime or a number now.
void ConvertLiteralFor(Node& lit, const SqlType& t) {
  // Anything but a single string literal is left as it is. So is a literal whose partner is of
  // type SqlType::Number, which does not say what kind of number to read.
  if (lit.group || lit.tok.kind != Token::String) return;
  if (t.IsDate())
    lit = DateLiteral(lit);
  else if (t.IsNumber() && t.base != SqlType::Number)
    lit = NumberLiteral(lit, t);
}

// Comparisons, IN, BETWEEN and CASE x WHEN at this level.
void RewriteComparisons(Seq& seq, Context& ctx) {
  for (size_t i = 0; i < seq.size(); ++i) {
    Node& n = seq[i];
    if (n.group) continue;
    if (IsComparison(n)) {
      const size_t lb = OperandStart(seq, i), re = OperandEnd(seq, i + 1);
      // An operator with nothing on one side gives no pair to compare, so it is passed over.
      if (lb == i || re == i + 1) continue;
      const SqlType lt = TypeOf(seq, lb, i, ctx), rt = TypeOf(seq, i + 1, re, ctx);
      // When one side is a datetime or number and the other a lone string, the string is
      // converted: in `n = '+5'` with an int `n` it becomes 5. Collation matters only when neither
      // side is a number or datetime.
      if (IsStringAt(seq, i + 1, re) && (lt.IsDate() || lt.IsNumber())) {
        ConvertLiteralFor(seq[i + 1], lt);
      } else if (IsStringAt(seq, lb, i) && (rt.IsDate() || rt.IsNumber())) {
        ConvertLiteralFor(seq[lb], rt);
      } else if ((lt.IsText() || rt.IsText()) && !lt.IsNumber() && !rt.IsNumber() && !lt.IsDate() && !rt.IsDate() &&
                 !IsBareColumn(seq, lb, i) && !IsBareColumn(seq, i + 1, re)) {
        // Collating the left side is enough, because SQLite gives an explicit collation on the
        // left precedence. The operand now takes three nodes, so `lb + 3` is the operator's new
        // position. `n` must not be used after this.
        i = lb + Collate(seq, lb, i);
      }
      continue;
    }
    const bool in = IsWord(n.tok, "in"), between = IsWord(n.tok, "between");
    if (in || between) {
      // In `x NOT IN (...)` and `x NOT BETWEEN ...` the left operand ends before NOT, so the scan
      // back starts there.
      const size_t opAt = i > 0 && IsWord(seq[i - 1].tok, "not") ? i - 1 : i;
      const size_t lb = OperandStart(seq, opAt);
      if (lb == opAt) continue;
      const SqlType lt = TypeOf(seq, lb, opAt, ctx);
      if (in && i + 1 < seq.size() && seq[i + 1].group) {
        Seq& list = seq[i + 1].kids;
        // A subquery's values are not literals of this list, so it is left as it is.
        if (!list.empty() && IsWord(list[0].tok, "select")) continue;
        if (lt.IsDate() || lt.IsNumber()) {
          std::vector<Seq> items = SplitCommas(list);
          // Each item is converted on its own, and only when it is a single node. Longer
          // expressions in the list stay unchanged.
          for (Seq& item : items)
            if (item.size() == 1) ConvertLiteralFor(item[0], lt);
          list = JoinCommas(std::move(items));
        } else if (!lt.IsNumber() && !IsBareColumn(seq, lb, opAt)) {
          // The index is set back onto IN. For `upper(a) NOT IN (...)`, `lb` is 0, `opAt` 2 and
          // `i` 3; the operand grows from two nodes to three, so IN moves to 0 + 3 + 1 = 4.
          i = lb + Collate(seq, lb, opAt) + (i - opAt);
        }
        continue;
      }
      if (between) {
        // The low bound ends at the AND that belongs to BETWEEN, as that keyword stops an operand.
        // The high bound starts right after it.
        const size_t lowEnd = OperandEnd(seq, i + 1);
        if (lowEnd >= seq.size() || !IsWord(seq[lowEnd].tok, "and")) continue;
        const size_t highEnd = OperandEnd(seq, lowEnd + 1);
        if (lt.IsDate() || lt.IsNumber()) {
          if (IsStringAt(seq, i + 1, lowEnd)) ConvertLiteralFor(seq[i + 1], lt);
          if (IsStringAt(seq, lowEnd + 1, highEnd)) ConvertLiteralFor(seq[lowEnd + 1], lt);
        } else if (!IsBareColumn(seq, lb, opAt)) {
          i = lb + Collate(seq, lb, opAt) + (i - opAt);
        }
      }
      continue;
    }
    // Only the form `CASE x WHEN v` compares implicitly. In `CASE WHEN a = b` the comparison has
    // an operator of its own and is handled above.
    if (IsWord(n.tok, "case") && i + 1 < seq.size() && !IsWord(seq[i + 1].tok, "when")) {
      size_t whenAt = i + 1;
      while (whenAt < seq.size() && !IsWord(seq[whenAt].tok, "when")) {
        // The tested expression may itself contain a CASE, whose WHEN must not be taken for the
        // outer one.
        if (!seq[whenAt].group && IsWord(seq[whenAt].tok, "case")) whenAt = MatchingEnd(seq, whenAt);
        ++whenAt;
      }
      if (whenAt >= seq.size()) continue;
      const SqlType bt = TypeOf(seq, i + 1, whenAt, ctx);
      if (bt.IsDate() || bt.IsNumber()) {
        const size_t end = MatchingEnd(seq, i);
        for (size_t k = whenAt; k + 2 < end; ++k)
          if (IsWord(seq[k].tok, "when") && IsWord(seq[k + 2].tok, "then")) ConvertLiteralFor(seq[k + 1], bt);
      } else if (bt.IsText() && !IsBareColumn(seq, i + 1, whenAt)) {
        // SQLite treats the tested expression as the left side of an equality with each WHEN
        // value, so one collation here covers all of them. CASE stands before the change, so `i`
        // needs no correction.
        Collate(seq, i + 1, whenAt);
      }
    }
  }
}

// Items of a list seq[b, e) split at top-level commas, as [begin, end) ranges.
std::vector<std::pair<size_t, size_t>> Items(const Seq& seq, size_t b, size_t e) {
  // Commas inside CASE ... END do not split, and those inside groups are not seen at this level.
  // An empty list or a trailing comma gives an empty range, which callers must check for.
  std::vector<std::pair<size_t, size_t>> r;
  size_t from = b;
  int depth = 0;
  for (size_t k = b; k < e; ++k) {
    if (seq[k].group) continue;
    if (IsWord(seq[k].tok, "case")) ++depth;
    if (IsWord(seq[k].tok, "end") && depth > 0) --depth;
    if (depth == 0 && IsOp(seq[k].tok, ",")) {
      r.emplace_back(from, k);
      from = k + 1;
    }
  }
  r.emplace_back(from, e);
  return r;
}

// The end of the expression of a select list item seq[b, e), before its alias ("AS name",
// "name" or "AS 'name'").
size_t ExpressionEnd(const Seq& seq, size_t b, size_t e) {
  if (e - b < 2) return e;
  const Node& last = seq[e - 1];
  const Node& before = seq[e - 2];
  // AS settles it whatever follows, including an alias written as a string.
  if (!before.group && IsWord(before.tok, "as")) return e - 2;
  if (!IsIdent(last)) return e;
  // Without AS, a last name is an alias only if the node before it can end an expression. In `a b`
  // it is one; in `a + b` and `t.b` the node before is an operator, so the name belongs to the
  // expression.
  const bool endsExpression = before.group || IsIdent(before) || IsWord(before.tok, "end") ||
                              IsWord(before.tok, "null") || before.tok.kind == Token::String ||
                              before.tok.kind == Token::Number;
  if (!endsExpression) return e;
  return e - 1;
}

// Clause keywords inside CASE ... END are not counted. Without a following clause the result is
// the size of the level.
size_t ClauseEnd(const Seq& seq, size_t from) {
  size_t e = from;
  int depth = 0;
  for (; e < seq.size(); ++e) {
    const Node& n = seq[e];
    if (n.group || n.tok.kind != Token::Word) continue;
    if (n.tok.key == "case") ++depth;
    if (n.tok.key == "end" && depth > 0) --depth;
    if (depth == 0 && OneOf(n.tok.key, {"from", "into", "where", "group", "having", "order", "limit", "union", "except",
                                        "intersect", "offset"}))
      break;
  }
  return e;
}

// ORDER BY and GROUP BY of text expressions, and the aliased (or DISTINCT) text expressions of
// a select list, compare under the default collation.
void RewriteOrdering(Seq& seq, Context& ctx) {
  for (size_t i = 0; i + 1 < seq.size(); ++i) {
    if (seq[i].group) continue;
    const bool orderOrGroup =
        (IsWord(seq[i].tok, "order") || IsWord(seq[i].tok, "group")) && IsWord(seq[i + 1].tok, "by");
    const bool select = IsWord(seq[i].tok, "select");
    if (!orderOrGroup && !select) continue;
    size_t from = i + (orderOrGroup ? 2 : 1);
    bool distinct = false;
    if (select && from < seq.size() && (IsWord(seq[from].tok, "distinct") || IsWord(seq[from].tok, "all"))) {
      distinct = IsWord(seq[from].tok, "distinct");
      ++from;
    }
    const size_t end = ClauseEnd(seq, from);
    auto items = Items(seq, from, end);
    // Items are handled last to first, because each rewrite adds nodes and would shift the ranges
    // of the items after it.
    for (size_t k = items.size(); k-- > 0;) {
      auto [b, e] = items[k];
      if (b >= e) continue;
      bool aliased = false;
      if (orderOrGroup) {
        if (e - b > 1 && (IsWord(seq[e - 1].tok, "asc") || IsWord(seq[e - 1].tok, "desc"))) --e;
      } else {
        const size_t x = ExpressionEnd(seq, b, e);
        aliased = x != e;
        e = x;
      }
      // An ORDER BY that names an alias looks like a bare column and is skipped below, so the
      // collation has to sit on the aliased expression in the select list. DISTINCT compares the
      // selected values themselves.
      if (select && !aliased && !distinct) continue;
      // A lone number in ORDER BY is a column position, and wrapping it would turn it into a
      // constant.
      if (b >= e || IsBareColumn(seq, b, e) || (e - b == 1 && seq[b].tok.kind == Token::Number)) continue;
      // A collation the statement already states is kept.
      if (e - b > 2 && IsWord(seq[e - 2].tok, "collate")) continue;
      if (!TypeOf(seq, b, e, ctx).IsText()) continue;
      if (select && !aliased) {
        // The column keeps the name SQLite gives it, the expression's text.
        std::string name;
        Seq item(seq.begin() + static_cast<long>(b), seq.begin() + static_cast<long>(e));
        item.front().tok.space = false;
        Emit(item, name);
        Node alias;
        alias.tok.kind = Token::Name;
        alias.tok.key = name;
        alias.tok.text = "\"";
        for (char c : name) alias.tok.text += c == '"' ? std::string("\"\"") : std::string(1, c);
        alias.tok.text += "\"";
        alias.tok.space = true;
        // The alias goes in at `e` before Collate replaces [b, e), so both indexes are still
        // valid. `SELECT DISTINCT upper(a)` becomes `(upper(a)) COLLATE sqlserver_ci AS
        // "upper(a)"`.
        seq.insert(seq.begin() + static_cast<long>(e), {MakeWord("AS"), alias});
      }
      Collate(seq, b, e);
    }
  }
}

// The primary at seq[from]: a literal, name, call, qualified name, CASE ... END or group,
// with a unary sign before it.
size_t PrimaryEnd(const Seq& seq, size_t from) {
  // Stops after one primary because '*', '/' and '%' group from the left: in `a / b / c` the first
  // divisor is `b` alone, and `c` is handled at the second operator.
  size_t k = from;
  while (k < seq.size() && !seq[k].group && (IsOp(seq[k].tok, "-") || IsOp(seq[k].tok, "+"))) ++k;
  if (k >= seq.size()) return k;
  if (!seq[k].group && IsWord(seq[k].tok, "case")) return MatchingEnd(seq, k) + 1;
  if (IsCall(seq, k)) return k + 2;
  if (k + 2 < seq.size() && IsIdent(seq[k]) && IsOp(seq[k + 1].tok, ".") && IsIdent(seq[k + 2])) return k + 3;
  return k + 1;
}

// '/' and '%': a zero divisor is SQL Server's error, and a decimal or money operand divides as
// a fraction even where the engine stored a whole number. '*' of ints overflows as int does.
void RewriteArithmetic(Seq& seq, Context& ctx) {
  for (size_t i = 1; i + 1 < seq.size(); ++i) {
    const Node& op = seq[i];
    if (op.group || op.tok.kind != Token::Op || !OneOf(op.tok.key, {"/", "%", "*"})) continue;
    const Node& prev = seq[i - 1];
    // A '*' after an operator, a comma or a keyword is no multiplication but the star of `SELECT
    // *` or `t.*`.
    if (!prev.group && (prev.tok.kind == Token::Op || StopsOperand(prev)) && !IsWord(prev.tok, "end")) continue;
    // The left side takes all factors back to a looser operator, the right side one primary. In `x
    // + a * b / c` the division sees `a * b` and `c`.
    const size_t lb = OperandStart(seq, i, true), re = PrimaryEnd(seq, i + 1);
    if (lb == i || re > seq.size() || re == i + 1) continue;
    const SqlType lt = TypeOf(seq, lb, i, ctx), rt = TypeOf(seq, i + 1, re, ctx);
    if (op.tok.key == "*") {
      // Wrapped only when the product's type is int; a bigint product is left to the engine.
      if (lt.IsInteger() && rt.IsInteger() && Arithmetic(lt, '*', rt).base == SqlType::Int) {
        Seq inner(seq.begin() + static_cast<long>(lb), seq.begin() + static_cast<long>(re));
        const bool space = inner.front().tok.space;
        seq.erase(seq.begin() + static_cast<long>(lb), seq.begin() + static_cast<long>(re));
        inner.front().tok.space = false;
        Node w = MakeWord("sqlserver_checked_int");
        w.tok.space = space;
        seq.insert(seq.begin() + static_cast<long>(lb), {w, MakeGroup(std::move(inner))});
        // Continues at the new argument group. In `a * b * c` the next '*' then finds the wrapped
        // call as its left side, so the first product is checked before it is multiplied again.
        i = lb + 1;
      }
      continue;
    }
    // This range test relies on the order of the SqlType enumerators: a type placed between
    // SmallMoney and Float counts as fractional.
    auto decimalLike = [](const SqlType& t) { return t.base >= SqlType::SmallMoney && t.base <= SqlType::Float; };
    const bool fraction = decimalLike(lt) || decimalLike(rt);
    Seq divisor(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(re));
    // A literal with a character other than '0' and '.' needs no check for zero at run time, while
    // `0` and `0.0` go on to the wrapped form.
    if (divisor.size() == 1 && divisor[0].tok.kind == Token::Number && !divisor[0].group &&
        divisor[0].tok.key.find_first_not_of("0.") != std::string::npos) {
      if (fraction && divisor[0].tok.key.find_first_of(".eE") == std::string::npos) {
        // SQLite divides two whole numbers without a fraction, so a decimal stored as 10 and
        // divided by 3 would give 3; `10 / 3.0` keeps the fraction. Only the emitted text changes,
        // not the key.
        seq[i + 1].tok.text += ".0";
      }
      continue;
    }
    const bool space = divisor.front().tok.space;
    divisor.front().tok.space = false;
    divisor.push_back(MakeOp(","));
    Node flag;
    flag.tok.kind = Token::Number;
    // The second argument tells the function whether the division must keep fractions: `a / b`
    // becomes `a / sqlserver_divisor(b, 0)` for ints and `a / sqlserver_divisor(b, 1)` when either
    // side is decimal-like.
    flag.tok.text = flag.tok.key = fraction ? "1" : "0";
    flag.tok.space = true;
    divisor.push_back(flag);
    Node w = MakeWord("sqlserver_divisor");
    w.tok.space = space;
    seq.erase(seq.begin() + static_cast<long>(i) + 1, seq.begin() + static_cast<long>(re));
    seq.insert(seq.begin() + static_cast<long>(i) + 1, {w, MakeGroup(std::move(divisor))});
    ++i;
  }
}

// Calls whose result depends on their arguments' types: isnull converts its second argument to
// the type of the first, AVG of integers is an integer, MIN, MAX and COUNT compare texts under
// the default collation, CONVERT of a number to text or to another number is told the number's
// type.
void RewriteTypedCalls(Seq& seq, Context& ctx) {
  for (size_t i = 0; i + 1 < seq.size(); ++i) {
    if (!IsCall(seq, i)) continue;
    const std::string fn = seq[i].tok.key;
    Seq& args = seq[i + 1].kids;
    // isnull is matched under SQLite's name, ifnull.
    if (fn == "ifnull") {
      std::vector<Seq> parts = SplitCommas(args);
      if (parts.size() != 2 || parts[1].empty()) continue;
      const SqlType t = TypeOf(parts[0], ctx);
      Seq& b = parts[1];
      const bool literal = b.size() == 1 && !b[0].group && b[0].tok.kind == Token::String;
      if (t.IsDate() && literal) {
        b[0] = DateLiteral(b[0]);
      } else if (t.IsNumber() && t.base != SqlType::Number && literal) {
        b[0] = NumberLiteral(b[0], t);
      } else if (t.IsText() && t.length > 0) {
        const SqlType bt = TypeOf(b, ctx);
        if (literal) {
          // The result has the first argument's type, so a longer literal is cut at once: with a
          // char(3) first argument, 'abcdef' becomes 'abc'. Lengths of zero or less set no limit
          // here.
          if (text::Length(b[0].tok.key) > static_cast<size_t>(t.length)) {
            Node s = MakeString(text::Left(b[0].tok.key, static_cast<size_t>(t.length)));
            s.tok.space = b[0].tok.space;
            b[0] = s;
          }
        } else if (!(bt.IsText() && bt.length > 0 && bt.length <= t.length)) {
          const bool space = b.front().tok.space;
          Seq a{MakeString(t.Name()), MakeOp(",")};
          for (Node& k : b) a.push_back(k);
          a[2].tok.space = true;
          Node w = MakeWord("sqlserver_convert");
          w.tok.space = space;
          b = Seq{w, MakeGroup(std::move(a))};
        }
      } else if (t.IsInteger() && b.size() == 1 && b[0].tok.kind == Token::Number &&
                 b[0].tok.key.find('.') != std::string::npos) {
        // An integer first argument drops the literal's fraction: 2.7 becomes 2 and .9 becomes 0.
        b[0].tok.key = b[0].tok.key.substr(0, b[0].tok.key.find('.'));
        if (b[0].tok.key.empty()) b[0].tok.key = "0";
        b[0].tok.text = b[0].tok.key;
      }
      // The edits were made on the split parts, so the argument list has to be put together again.
      args = JoinCommas(std::move(parts));
    } else if (fn == "avg") {
      Seq arg = args;
      // DISTINCT is removed from a copy, only to find the argument's type; the call itself keeps
      // it.
      if (!arg.empty() && IsWord(arg[0].tok, "distinct")) arg.erase(arg.begin());
      const SqlType t = TypeOf(arg, ctx);
      if (t.base == SqlType::Bit || t.IsText() || t.IsDate())
        throw Error(
            err::kDatabase,
            "Operand data type " + Lower(t.Name().substr(0, t.Name().find('('))) + " is invalid for avg operator.",
            kSource);
      // Without a known type it cannot be decided whether the average should be an integer, so the
      // statement is refused rather than given a doubtful result.
      if (t.base == SqlType::Unknown || t.base == SqlType::Number)
        throw NotSupported("AVG of an expression whose type is not known");
      // SQLite's avg returns a floating value even for integers. The call is wrapped as
      // `sqlserver_convert('int', avg(n))`, with 'bigint' for a bigint argument. Two nodes replace
      // two, so `i` stays valid.
      if (t.IsInteger()) {
        const bool space = seq[i].tok.space;
        Seq inner{seq[i], seq[i + 1]};
        inner.front().tok.space = true;
        Seq a{MakeString(t.base == SqlType::BigInt ? "bigint" : "int"), MakeOp(",")};
        for (Node& k : inner) a.push_back(k);
        Node w = MakeWord("sqlserver_convert");
        w.tok.space = space;
        seq[i] = w;
        seq[i + 1] = MakeGroup(std::move(a));
      }
    } else if (fn == "min" || fn == "max" || fn == "count") {
      // Aggregates compare texts as the default collation does.
      const size_t b = !args.empty() && IsWord(args[0].tok, "distinct") ? 1 : 0;
      if (b < args.size() && !IsBareColumn(args, b, args.size()) && TypeOf(args, b, args.size(), ctx).IsText())
        Collate(args, b, args.size());
    } else if (fn == "sqlserver_convert") {
      std::vector<Seq> parts = SplitCommas(args);
      // The arguments are the target type, the value and an optional style. A call with a fourth
      // argument already names its source type and is left alone.
      if (parts.size() < 2 || parts.size() > 3 || parts[0].size() != 1) continue;
      const SqlType to = ParseSqlType(parts[0][0].tok.key, true);
      const SqlType from = TypeOf(parts[1], ctx);
      if (!(to.IsText() || to.IsNumber()) || !from.IsNumber() || from.base == SqlType::Number) continue;
      // NULL fills the place of the missing style so that the source type is always fourth:
      // converting a money value gives `sqlserver_convert('varchar(10)', price, NULL, 'money')`.
      if (parts.size() == 2) parts.push_back(Seq{MakeWord("NULL")});
      Node src = MakeString(from.Name());
      src.tok.space = true;
      parts.push_back(Seq{src});
      args = JoinCommas(std::move(parts));
    }
  }
}

// Inner groups come first, so a call's arguments are finished before the call is looked at. The
// order of the passes matters: arithmetic and collation move nodes into new groups that are not
// visited again, so a call or division inside them must already have been rewritten.
void RewriteLevel(Seq& seq, Context& ctx) {
  for (Node& n : seq)
    if (n.group) RewriteLevel(n.kids, ctx);
  RewriteTypedCalls(seq, ctx);
  RewriteArithmetic(seq, ctx);
  RewriteComparisons(seq, ctx);
  RewriteOrdering(seq, ctx);
}

}  // namespace

// Translate calls this after CollectTables and RewriteCalls: the passes look up column types in
// `ctx` and match calls by the names ifnull and sqlserver_convert.
void RewriteTypes(Seq& seq, Context& ctx) { RewriteLevel(seq, ctx); }

// Returns one type name per result column, in order, or nothing when the columns cannot be matched
// to types. For a UNION only the first SELECT is read, because ClauseEnd stops at that keyword.
std::vector<std::string> ResultTypes(const Seq& seq, Context& ctx) {
  std::vector<std::string> types;
  if (seq.empty() || seq[0].group || !IsWord(seq[0].tok, "select")) return types;
  size_t from = 1;
  if (from < seq.size() && (IsWord(seq[from].tok, "distinct") || IsWord(seq[from].tok, "all"))) ++from;
  const size_t end = ClauseEnd(seq, from);
  for (auto [b, e] : Items(seq, from, end)) {
    if (b >= e) return {};
    // One star makes the whole list unusable, since the number of columns it stands for is not
    // known here and later types would land on the wrong columns.
    if (IsOp(seq[e - 1].tok, "*")) return {};  // the columns of '*' are the tables' own
    e = ExpressionEnd(seq, b, e);
    types.push_back(TypeOf(seq, b, e, ctx).Name());
  }
  return types;
}

}  // namespace quillon::db::sqlite::translation
