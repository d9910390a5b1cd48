// SQL Server's data types of expressions: declared columns, literals, the functions the
// translator emits and the arithmetic operators with SQL Server's result-type rules.
#include "db/sqlite/sqlite_types.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "core/text.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

namespace {

// Infers the SQL Server type an expression would have, without running it. TypeOf is the centre:
// it splits a range of nodes at its loosest binary operator, types both sides by recursion and
// joins them through Arithmetic, or else hands a single operand to the code for literals, calls,
// CASE or columns. Call and CASE typing come back to TypeOf for arguments and branches. Declared
// column types and the type names inside conversion calls go through ParseSqlType. What cannot be
// told comes out as Unknown, which callers pass on or ignore; nothing is thrown for it here.
constexpr int kMaxPrecision = 38;

// An integer type as the decimal it converts to in decimal arithmetic.
SqlType AsDecimal(const SqlType& t) {
  // The precision is the number of digits the widest value needs: an int reaches 2147483647, ten
  // digits, hence decimal(10,0). Money types bring their four decimals along. Other types come
  // back unchanged, so callers sort out float and real first.
  switch (t.base) {
    case SqlType::Bit:
      return {SqlType::Decimal, 1, 0};
    case SqlType::TinyInt:
      return {SqlType::Decimal, 3, 0};
    case SqlType::SmallInt:
      return {SqlType::Decimal, 5, 0};
    case SqlType::Int:
      return {SqlType::Decimal, 10, 0};
    case SqlType::BigInt:
      return {SqlType::Decimal, 19, 0};
    case SqlType::SmallMoney:
      return {SqlType::Decimal, 10, 4};
    case SqlType::Money:
      return {SqlType::Decimal, 19, 4};
    default:
      return t;
  }
}

// Precision beyond 38 digits: the integer digits are kept and the scale shrinks, to no less
// than 6 (or the scale itself when smaller).
SqlType Capped(int p, int s) {
  // The lower bound of 1 matters for a literal such as "0.", which has no digits left once its
  // leading zeros are gone.
  if (p <= kMaxPrecision) return {SqlType::Decimal, std::max(p, 1), s};
  const int integer = p - s;
  // With (40,10) there are 30 integer digits, leaving room for 8 decimals: decimal(38,8). With
  // (60,20) the 40 integer digits leave no room, so the floor applies: decimal(38,6).
  const int scale = std::min(s, std::max(std::min(s, 6), kMaxPrecision - integer));
  return {SqlType::Decimal, kMaxPrecision, scale};
}

// The type two branches (CASE, COALESCE) give together: the higher precedence, with room for both.
SqlType Unite(const SqlType& a, const SqlType& b) {
  // Unknown is neutral here, so a fold over branches can start from a default SqlType, and a
  // branch that cannot be typed does not spoil the others.
  if (a.base == SqlType::Unknown) return b;
  if (b.base == SqlType::Unknown) return a;
  if (a.IsText() && b.IsText()) {
    SqlType r = a.base >= b.base ? a : b;
    // A length of -1 means max and has to win explicitly, since std::max would pick the other,
    // finite length.
    r.length = a.length < 0 || b.length < 0 ? -1 : std::max(a.length, b.length);
    return r;
  }
  // Integer digits and scale are maximised separately. An int with a decimal(5,2) is (10,0) with
  // (5,2): ten integer digits and two decimals, so decimal(12,2); taking the larger precision
  // alone would lose integer digits.
  if (a.IsExactNumber() && b.IsExactNumber() && (a.base == SqlType::Decimal || b.base == SqlType::Decimal)) {
    const SqlType x = AsDecimal(a), y = AsDecimal(b);
    const int s = std::max(x.scale, y.scale);
    return Capped(std::max(x.length - x.scale, y.length - y.scale) + s, s);
  }
  // Relies on the order of the Base enumerators being the type precedence, so reordering them
  // changes results here and in Arithmetic.
  return a.base >= b.base ? a : b;
}

bool IsCmpOrLogic(const Node& n) {
  if (n.group) return false;
  if (n.tok.kind == Token::Op) return OneOf(n.tok.key, {"=", "<", ">", "<=", ">=", "<>", "!=", "!<", "!>"});
  return n.tok.kind == Token::Word && OneOf(n.tok.key, {"and", "or", "not", "like", "in", "between", "is", "exists"});
}

SqlType LiteralNumber(const std::string& text) {
  if (text.find_first_of("eE") != std::string::npos) return {SqlType::Float, 0, 0};
  const size_t dot = text.find('.');
  std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
  // Leading zeros take no precision. For a text of zeros only, find_first_not_of gives npos, which
  // std::min turns into the full size, so the whole part becomes empty.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (dot == std::string::npos) {
    // Two digit strings of equal length compare like numbers, so no conversion that could overflow
    // is needed: 2147483647 is an int, 2147483648 becomes decimal(10,0).
    if (whole.size() < 10 || (whole.size() == 10 && whole <= "2147483647")) return {SqlType::Int, 0, 0};
    return Capped(static_cast<int>(whole.size()), 0);
  }
  // Trailing zeros count: 12.50 is decimal(4,2). A zero before the point does not: 0.5 is
  // decimal(1,1).
  const int scale = static_cast<int>(text.size() - dot - 1);
  return Capped(static_cast<int>(whole.size()) + scale, scale);
}

SqlType TypeOfCall(const std::string& fn, const Seq& args, Context& ctx) {
  std::vector<Seq> parts = SplitCommas(args);
  // A missing argument gives Unknown rather than an access past the end, so the cases below need
  // not check the argument count.
  auto arg = [&](size_t i) { return i < parts.size() ? TypeOf(parts[i], ctx) : SqlType{}; };
  static const std::set<std::string, std::less<>> ints = {"sqlserver_len",
                                                          "sqlserver_charindex",
                                                          "sqlserver_datediff",
                                                          "sqlserver_datepart",
                                                          "sqlserver_isnumeric",
                                                          "length",
                                                          "count",
                                                          "sqlserver_datalength",
                                                          "ascii"};
  if (ints.count(fn)) return {SqlType::Int, 0, 0};
  if (fn == "count_big") return {SqlType::BigInt, 0, 0};
  if (fn == "sqlserver_getdate" || fn == "sqlserver_getutcdate" || fn == "sqlserver_datetime" ||
      fn == "sqlserver_add_days")
    return {SqlType::DateTime, 0, 0};
  if (fn == "sqlserver_dateadd") {
    // The date is the third argument, and the result keeps its type. When that is not a known date
    // type, such as a text, the result is datetime.
    const SqlType d = arg(2);
    return d.IsDate() ? d : SqlType{SqlType::DateTime, 0, 0};
  }
  if (fn == "sqlserver_scope_identity" || fn == "sqlserver_identity" || fn == "last_insert_rowid")
    return {SqlType::Decimal, 38, 0};
  if (fn == "sqlserver_convert" || fn == "sqlserver_store") {
    // The target type is readable only when the first argument is a lone string literal; the value
    // being converted plays no part. The `true` selects CONVERT's defaults, so "varchar" means
    // varchar(30).
    if (parts.empty() || parts[0].size() != 1 || parts[0][0].tok.kind != Token::String) return {};
    return ParseSqlType(parts[0][0].tok.key, true);
  }
  if (fn == "sqlserver_checked_int") return {SqlType::Int, 0, 0};
  if (OneOf(fn,
            {"upper", "lower", "ltrim", "rtrim", "trim", "sqlserver_substring", "sqlserver_left", "sqlserver_right"})) {
    const SqlType t = arg(0);
    // These functions can shorten a text, so the argument's length serves as an upper bound. A
    // char passed to one of the sqlserver_ functions turns into varchar, as the result no longer
    // has a fixed length.
    if (t.IsText())
      return fn.starts_with("sqlserver_") && t.base == SqlType::Char ? SqlType{SqlType::VarChar, t.length, 0} : t;
    return {SqlType::VarChar, 8000, 0};
  }
  if (OneOf(fn, {"sqlserver_replace", "replace", "space", "replicate", "stuff"})) return {SqlType::VarChar, 8000, 0};
  if (fn == "sqlserver_datename") return {SqlType::NVarChar, 30, 0};
  if (fn == "char") return {SqlType::Char, 1, 0};
  if (fn == "nchar") return {SqlType::NChar, 1, 0};
  if (OneOf(fn,
            {"ifnull", "nullif", "min", "max", "abs", "sqlserver_round", "floor", "ceiling", "sqlserver_divisor"})) {
    const SqlType t = arg(0);
    // The first argument decides the type; the second is consulted only when the first tells
    // nothing.
    if (fn == "ifnull" && t.base == SqlType::Unknown) return arg(1);
    return t;
  }
  if (fn == "coalesce") {
    SqlType r;
    for (size_t i = 0; i < parts.size(); ++i) r = Unite(r, arg(i));
    return r;
  }
  if (fn == "sum" || fn == "avg" || fn == "total") {
    // Works on a copy because DISTINCT must be removed before typing: left in front, it would be
    // taken as part of the expression.
    std::vector<Seq> p = parts;
    if (!p.empty() && !p[0].empty() && IsWord(p[0][0].tok, "distinct")) p[0].erase(p[0].begin());
    const SqlType t = p.empty() ? SqlType{} : TypeOf(p[0], ctx);
    // A sum can outgrow its operand's precision, so it gets all 38 digits. For a decimal(9,2)
    // column SUM gives decimal(38,2) and AVG decimal(38,6).
    if (t.base == SqlType::Decimal)
      return {SqlType::Decimal, kMaxPrecision, fn == "avg" ? std::max(t.scale, 6) : t.scale};
    if (t.base == SqlType::BigInt || t.base == SqlType::Money || t.base == SqlType::Float) return t;
    if (t.base == SqlType::SmallMoney) return {SqlType::Money, 19, 4};
    if (t.base == SqlType::Real) return {SqlType::Float, 0, 0};
    // BigInt has already returned above, so this covers bit to int, whose aggregates are int.
    if (t.IsInteger()) return {SqlType::Int, 0, 0};
    return t.base == SqlType::Unknown ? SqlType{} : SqlType{SqlType::Number, 0, 0};
  }
  return {};
}

// CASE ... END at seq[b, e): the types of its THEN and ELSE branches together.
SqlType TypeOfCase(const Seq& seq, size_t b, size_t e, Context& ctx) {
  // `from` marks where the current part starts and `inResult` whether it is a THEN or ELSE result.
  // Each keyword of the outer CASE closes the part before it, and the final END closes the last
  // one. CASE WHEN a = 1 THEN 1 ELSE 2.5 END unites int with decimal(2,1) into decimal(11,1).
  SqlType r;
  int depth = 0;
  size_t from = 0;
  bool inResult = false;
  for (size_t i = b; i < e; ++i) {
    const Node& n = seq[i];
    if (n.group || n.tok.kind != Token::Word) continue;
    const std::string& w = n.tok.key;
    if (w == "case") {
      if (++depth == 1) continue;
    }
    // The decrement sits in the condition and runs only for END. An inner END leaves depth above
    // zero and is skipped; the outer one brings it to zero and goes on, so that the last branch is
    // still counted.
    if (w == "end" && --depth > 0) continue;
    if (depth > 1 || (depth == 1 && !OneOf(w, {"when", "then", "else"})) || (depth == 0 && w != "end")) continue;
    if (inResult) r = Unite(r, TypeOf(seq, from, i, ctx));
    inResult = w == "then" || w == "else";
    from = i + 1;
  }
  return r;
}

}  // namespace

bool EndsOperand(const Node& n) {
  if (n.group) return true;
  switch (n.tok.kind) {
    case Token::String:
    case Token::Number:
    case Token::Name:
    case Token::Variable:
      return true;
    case Token::Word:
      // A word that is no keyword counts as an unquoted name. END closes a CASE, so in CASE ...
      // END - 1 the minus is binary.
      return !IsKeyword(n.tok.key) || n.tok.key == "end" || n.tok.key == "null";
    default:
      return false;
  }
}

std::string SqlType::Name() const {
  // Indexed by Base, so the entries must follow the enum's order exactly. Number has no SQL Server
  // name of its own and is written as float.
  static const char* const names[] = {"",       "char",       "varchar",       "nchar",    "nvarchar", "text",
                                      "ntext",  "float",      "bit",           "tinyint",  "smallint", "int",
                                      "bigint", "smallmoney", "money",         "decimal",  "real",     "float",
                                      "time",   "date",       "smalldatetime", "datetime", "datetime2"};
  std::string n = names[base];
  // text and ntext carry length -1 internally but take no length in SQL, so they are left out.
  if (IsText() && base != Text && base != NText)
    n += "(" + (length < 0 ? std::string("max") : std::to_string(length)) + ")";
  if (base == Decimal) n += "(" + std::to_string(length) + "," + std::to_string(scale) + ")";
  return n;
}

SqlType ParseSqlType(std::string_view type, bool convertDefaults) {
  // The type without blanks, quotes and brackets, in lower case; the name before '(' and the
  // arguments inside.
  std::string t;
  t.reserve(type.size());
  for (char c : type)
    if (c != ' ' && c != '"' && c != '[' && c != ']')
      t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  std::string args;
  if (const size_t p = t.find('('); p != std::string::npos) {
    args = t.substr(p + 1);
    if (!args.empty() && args.back() == ')') args.pop_back();
    t.resize(p);
  }
  // atoi stops at the comma, so "9,2" gives 9 here and 2 below. Zero stands for a length or
  // precision that was not given, -1 for max.
  const int a1 = args == "max" ? -1 : args.empty() ? 0 : std::atoi(args.c_str());
  const size_t comma = args.find(',');
  const int a2 = comma == std::string::npos ? 0 : std::atoi(args.c_str() + comma + 1);
  struct Named {
    const char* name;
    SqlType::Base base;
  };
  static const Named named[] = {
      {"char", SqlType::Char},
      {"character", SqlType::Char},
      {"varchar", SqlType::VarChar},
      {"nchar", SqlType::NChar},
      {"nvarchar", SqlType::NVarChar},
      {"sysname", SqlType::NVarChar},
      {"text", SqlType::Text},
      {"ntext", SqlType::NText},
      {"bit", SqlType::Bit},
      {"tinyint", SqlType::TinyInt},
      {"smallint", SqlType::SmallInt},
      {"int", SqlType::Int},
      {"integer", SqlType::Int},
      {"bigint", SqlType::BigInt},
      {"smallmoney", SqlType::SmallMoney},
      {"money", SqlType::Money},
      {"decimal", SqlType::Decimal},
      {"numeric", SqlType::Decimal},
      {"dec", SqlType::Decimal},
      {"real", SqlType::Real},
      {"float", SqlType::Float},
      {"double", SqlType::Float},
      {"time", SqlType::Time},
      {"date", SqlType::Date},
      {"smalldatetime", SqlType::SmallDateTime},
      {"datetime", SqlType::DateTime},
      {"datetime2", SqlType::DateTime2},
      {"timestamp", SqlType::DateTime},
  };
  for (const Named& n : named) {
    if (std::string_view(t) != n.name) continue;
    SqlType r{n.base, 0, 0};
    if (r.base == SqlType::Text || r.base == SqlType::NText) {
      r.length = -1;
    } else if (r.IsText()) {
      // Older databases keep "varchar(max)" as "varchar": a declared varchar without length is max.
      const bool varying = r.base == SqlType::VarChar || r.base == SqlType::NVarChar;
      // A written length comes first, then CONVERT's 30, and only then the defaults of a declared
      // column.
      r.length = a1 != 0 ? a1 : convertDefaults ? 30 : varying ? -1 : 1;
      if (t == "sysname") r.length = 128;
    } else if (r.base == SqlType::Decimal) {
      r.length = a1 > 0 ? std::min(a1, kMaxPrecision) : 18;
      // The scale is held within the precision: decimal(5,9) becomes decimal(5,5).
      r.scale = std::clamp(a2, 0, r.length);
    } else if (r.base == SqlType::Money || r.base == SqlType::SmallMoney) {
      // The same digits as in AsDecimal; the two places have to agree.
      r.length = r.base == SqlType::Money ? 19 : 10;
      r.scale = 4;
    } else if (r.base == SqlType::Float && a1 > 0 && a1 <= 24) {
      // float(1) to float(24) is SQL Server's real; a larger or absent precision stays float.
      r.base = SqlType::Real;
    }
    return r;
  }
  return {};
}

SqlType Arithmetic(const SqlType& a, char op, const SqlType& b) {
  // Only '+' can also join texts, so with an unknown side its result stays Unknown, while the
  // other operators, '-' included, yield a Number.
  const bool numeric = op != '+';
  if (a.base == SqlType::Unknown || b.base == SqlType::Unknown) {
    // '*', '/' and '%' give a number whatever their operands.
    return numeric ? SqlType{SqlType::Number, 0, 0} : SqlType{};
  }
  if (a.IsText() && b.IsText()) {
    if (op != '+') return {SqlType::Number, 0, 0};
    SqlType r = a.base >= b.base ? a : b;
    // Adding 1 turns Char into VarChar and NChar into NVarChar, which depends on each pair being
    // neighbours in the enum. Thus char(3) + nchar(5) is nvarchar(8), while the next line keeps
    // char + char as char.
    r.base = r.base == SqlType::Char || r.base == SqlType::NChar ? static_cast<SqlType::Base>(r.base + 1) : r.base;
    if (a.base == SqlType::Char && b.base == SqlType::Char) r.base = SqlType::Char;
    r.length =
        a.length < 0 || b.length < 0 ? -1 : static_cast<int>(std::min<int64_t>(int64_t{a.length} + b.length, 8000));
    return r;
  }
  if (a.IsDate() || b.IsDate()) {
    // The difference of two dates is typed datetime. A date plus or minus something else keeps the
    // date's type, whichever side it stands on.
    if (a.IsDate() && b.IsDate()) return op == '-' ? SqlType{SqlType::DateTime, 0, 0} : SqlType{};
    return (op == '+' || op == '-') ? (a.IsDate() ? a : b) : SqlType{};
  }
  // A text with a number converts to the number.
  const SqlType x = a.IsText() ? b : a, y = b.IsText() ? a : b;
  // Number must be tested first: it ranks below the real numeric types in the enum, so the
  // comparison at the end would wrongly prefer the other side.
  if (x.base == SqlType::Number || y.base == SqlType::Number) return {SqlType::Number, 0, 0};
  if (x.base == SqlType::Float || y.base == SqlType::Float) return {SqlType::Float, 0, 0};
  if (x.base == SqlType::Real || y.base == SqlType::Real) return {SqlType::Real, 0, 0};
  if (x.base == SqlType::Decimal || y.base == SqlType::Decimal) {
    const SqlType d1 = AsDecimal(x), d2 = AsDecimal(y);
    const int p1 = d1.length, s1 = d1.scale, p2 = d2.length, s2 = d2.scale;
    // For decimal(5,2) with decimal(4,1): + and - give (6,2), with one digit for the carry; *
    // gives (10,3); / gives (11,7), its scale being at least 6; % gives (5,2), as a remainder has
    // no more integer digits than the smaller operand.
    switch (op) {
      case '+':
      case '-': {
        const int s = std::max(s1, s2);
        return Capped(s + std::max(p1 - s1, p2 - s2) + 1, s);
      }
      case '*':
        return Capped(p1 + p2 + 1, s1 + s2);
      case '/': {
        const int s = std::max(6, s1 + p2 + 1);
        return Capped(p1 - s1 + s2 + s, s);
      }
      default: {
        const int s = std::max(s1, s2);
        return Capped(std::min(p1 - s1, p2 - s2) + s, s);
      }
    }
  }
  if (x.base == SqlType::Money || y.base == SqlType::Money) return {SqlType::Money, 19, 4};
  if (x.base == SqlType::SmallMoney || y.base == SqlType::SmallMoney) return {SqlType::SmallMoney, 10, 4};
  SqlType r = x.base >= y.base ? x : y;
  // Bits are added as int; the other integer types keep the higher of the two.
  if (r.base == SqlType::Bit) r.base = SqlType::Int;
  return r;
}

SqlType TypeOf(const Seq& seq, size_t b, size_t e, Context& ctx) {
  if (b >= e) return {};
  // x COLLATE name
  if (e - b > 2 && !seq[e - 2].group && IsWord(seq[e - 2].tok, "collate")) return TypeOf(seq, b, e - 2, ctx);
  // The loosest binary operator at this level, the last of its rank (operators bind to the left).
  size_t addAt = e, mulAt = e;
  int depth = 0;
  for (size_t i = b; i < e; ++i) {
    const Node& n = seq[i];
    if (n.group) continue;
    if (IsWord(n.tok, "case")) ++depth;
    if (IsWord(n.tok, "end") && depth > 0) --depth;
    // Operators and comparisons inside CASE ... END belong to its branches and conditions, so they
    // neither split the expression nor make it a condition.
    if (depth > 0) continue;
    if (IsCmpOrLogic(n)) return {};
    // A sign at the start or right after another operator is unary: in a * -b only the '*' is
    // recorded.
    if (n.tok.kind != Token::Op || i == b || !EndsOperand(seq[i - 1])) continue;
    if (OneOf(n.tok.key, {"+", "-", "||"})) addAt = i;
    if (OneOf(n.tok.key, {"*", "/", "%"})) mulAt = i;
  }
  if (addAt != e || mulAt != e) {
    // Splitting at the looser operator first leaves the tighter ones to the recursion: 1 + 2 * 3
    // splits at '+'. Taking the last of a rank reads a - b - c as (a - b) - c.
    const size_t at = addAt != e ? addAt : mulAt;
    const SqlType l = TypeOf(seq, b, at, ctx), r = TypeOf(seq, at + 1, e, ctx);
    const std::string& op = seq[at].tok.key;
    // Joining with || makes a text of both sides, so a side not known to be text counts as
    // varchar(8000) instead of leading into numeric rules.
    if (op == "||")
      return Arithmetic(l.IsText() ? l : SqlType{SqlType::VarChar, 8000, 0}, '+',
                        r.IsText() ? r : SqlType{SqlType::VarChar, 8000, 0});
    return Arithmetic(l, op[0], r);
  }
  const Node& f = seq[b];
  const size_t n = e - b;
  // Reached only when no binary operator was found, so the sign covers all that follows and leaves
  // its type unchanged.
  if (!f.group && (IsOp(f.tok, "-") || IsOp(f.tok, "+") || IsOp(f.tok, "~")) && n > 1)
    return TypeOf(seq, b + 1, e, ctx);
  if (!f.group && IsWord(f.tok, "case")) return TypeOfCase(seq, b, e, ctx);
  if (n == 1) {
    if (f.group) {
      if (!f.kids.empty() && !f.kids[0].group && IsWord(f.kids[0].tok, "select")) return {};
      return TypeOf(f.kids, 0, f.kids.size(), ctx);
    }
    if (f.tok.kind == Token::String) {
      // A literal without characters still gets length 1, as a varchar cannot be declared with
      // length 0.
      const int len = std::max(1, static_cast<int>(text::Length(f.tok.key)));
      const bool national = !f.tok.text.empty() && (f.tok.text[0] == 'N' || f.tok.text[0] == 'n');
      return {national ? SqlType::NVarChar : SqlType::VarChar, len, 0};
    }
    if (f.tok.kind == Token::Number) return LiteralNumber(f.tok.key);
  }
  if (n == 2 && IsCall(seq, b)) return TypeOfCall(f.tok.key, seq[b + 1].kids, ctx);
  size_t len = 0;
  // The column reference has to cover the whole range; if nodes are left over, the expression is
  // something else and stays Unknown.
  if (const ColumnInfo* c = ColumnAt(seq, b, len, ctx); c && len == n) return ParseSqlType(c->type);
  return {};
}

}  // namespace quillon::db::sqlite::translation
