// Private header: SQL Server's data types of expressions as the translator infers them: the
// base type with length, precision and scale, from declared columns, literals (12 is int, 12.5
// decimal(3,1), 'abc' varchar(3)), functions and operators (the result-type rules of decimal,
// money and integer arithmetic and the data type precedence).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_schema.hpp"

namespace quillon::db::sqlite::translation {

struct SqlType {
  // In ascending order of SQL Server's data type precedence.
  enum Base {
    Unknown,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Text,
    NText,
    Number,  // a number of a type the translator cannot tell
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    SmallMoney,
    Money,
    Decimal,
    Real,
    Float,
    Time,
    Date,
    SmallDateTime,
    DateTime,
    DateTime2,
  };
  Base base = Unknown;
  int length = 0;  // texts: characters (-1 for max); decimal: precision
  int scale = 0;   // decimal: digits after the point; money: 4

  bool IsText() const { return base >= Char && base <= NText; }
  bool IsInteger() const { return base >= Bit && base <= BigInt; }
  bool IsNumber() const { return base >= Number && base <= Float; }
  bool IsDate() const { return base >= Date && base <= DateTime2; }
  bool IsExactNumber() const { return base >= Bit && base <= Decimal; }
  // The name as CONVERT takes it: "varchar(30)", "decimal(5,2)", "int".
  std::string Name() const;
};

// A declared or written type ("varchar(50)", "decimal(9, 2)", "integer", "nvarchar(max)");
// a text without length is 30 characters in CONVERT and CAST (`convertDefaults`); as a declared
// column a char is one and a varchar max (older databases store varchar(max) as varchar); a
// decimal without precision is decimal(18,0).
SqlType ParseSqlType(std::string_view type, bool convertDefaults = false);

// The type of the expression seq[b, e); Unknown where the translator cannot tell.
SqlType TypeOf(const Seq& seq, size_t b, size_t e, Context& ctx);
inline SqlType TypeOf(const Seq& seq, Context& ctx) { return TypeOf(seq, 0, seq.size(), ctx); }

// A node that can end an operand (a literal, name, group, END or NULL): an operator after it
// is binary.
bool EndsOperand(const Node& n);

// The type of `a op b` for an arithmetic operator (+ - * / %) on numbers.
SqlType Arithmetic(const SqlType& a, char op, const SqlType& b);

// The rewrites that follow from the types (sqlite_type_rewrites.cpp), after RewritePlus: text
// comparisons, ORDER BY, GROUP BY and DISTINCT of text expressions under the default collation;
// text literals compared with datetimes and numbers converted now (or SQL Server's conversion
// error); isnull's second argument converted to the first's type; division by zero and int
// overflow raised; AVG of integers an integer; CONVERT of a number told the number's type.
void RewriteTypes(Seq& seq, Context& ctx);

// The SQL Server type names of a query's result columns ("" where unknown), or none when the
// select list holds '*' or the statement is no plain SELECT.
std::vector<std::string> ResultTypes(const Seq& seq, Context& ctx);

}  // namespace quillon::db::sqlite::translation
