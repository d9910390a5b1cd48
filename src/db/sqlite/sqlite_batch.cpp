// The control of flow of a batch on the embedded engine: the plan of its statements (variables,
// IF ... ELSE, BEGIN ... END), the values of its variables as parameters, and its result sets.
#include "db/sqlite/sqlite_batch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite {

using namespace translation;

namespace {

// Only a word's key is lower-cased; an operator, number or variable keeps its text as key. The key
// has to be made before the text is moved into the token, so these lines cannot change places.
Token MakeToken(Token::Kind kind, std::string text, bool space = true) {
  Token t;
  t.kind = kind;
  t.key = kind == Token::Word ? Lower(text) : text;
  t.text = std::move(text);
  t.space = space;
  return t;
}
// Spacing defaults differ: an operator joins the token before it, a word stands apart, so pieces
// built from both come out as readable SQL such as CONVERT(int, (1)).
Token Op(std::string o, bool space = false) { return MakeToken(Token::Op, std::move(o), space); }
Token Word(std::string w) { return MakeToken(Token::Word, std::move(w)); }

Error DatabaseError(std::string message) { return Error(err::kDatabase, std::move(message), kSource); }

// The statement must consist of the word alone. This tells the BEGIN that opens a block from
// longer statements starting with the same word, such as BEGIN TRAN.
bool IsControlWord(const std::vector<Token>& s, std::string_view w) { return s.size() == 1 && IsWord(s[0], w); }

// The variable's type as CONVERT takes it, from the declared name and what its parentheses hold.
Variable MakeVariable(const Token& name, const std::string& type, const std::vector<std::string>& args) {
  Variable v;
  v.name = name.text;
  // Reads the k-th number in the parentheses or takes the default: decimal gives decimal(18,0),
  // decimal(10) gives decimal(10,0) and decimal(10,2) keeps both.
  auto arg = [&](size_t k, int fallback) { return k < args.size() ? std::atoi(args[k].c_str()) : fallback; };
  if (OneOf(type, {"varchar", "nvarchar", "char", "nchar"})) {
    v.text = true;
    const std::string length = args.empty() ? "1" : args[0];  // a text variable without a length holds one
    v.type = type + "(" + length + ")";
  } else if (type == "sysname") {
    v.text = true;
    v.type = "nvarchar(128)";
  } else if (OneOf(type, {"int", "integer", "bigint", "smallint", "tinyint", "bit", "float", "real", "datetime",
                          "smalldatetime", "date", "datetime2"})) {
    // These types leave scale at -1, which tells ReadVariable not to round a real value.
    v.type = type == "integer" ? "int" : type;
  } else if (OneOf(type, {"decimal", "numeric", "dec"})) {
    v.scale = arg(1, 0);
    v.type = "decimal(" + std::to_string(arg(0, 18)) + "," + std::to_string(v.scale) + ")";
  } else if (type == "money" || type == "smallmoney") {
    // Money takes no arguments, so its four digits are set here for ReadVariable to round to.
    v.scale = 4;
    v.type = "money";
  } else if (OneOf(type, {"text", "ntext", "image"})) {
    throw DatabaseError("The text, ntext, and image data types are invalid for local variables.");
  } else if (type == "table") {
    throw NotSupported("table variables (DECLARE " + name.text + " TABLE)");
  } else if (type == "cursor") {
    throw NotSupported("cursors (DECLARE ... CURSOR)");
  } else {
    throw NotSupported("variables of type " + type);
  }
  return v;
}

// "op=" of SET @v op= value and SELECT @v op= value: the operator, or empty.
std::string CompoundOperator(const std::vector<Token>& t, size_t at) {
  // The tokenizer delivers += as two tokens, so the pair counts as one operator only when no space
  // precedes the equals sign. In SET @n += 5 the operator is t[2] and the value starts at t[4].
  if (at + 1 < t.size() && t[at].kind == Token::Op && OneOf(t[at].key, {"+", "-", "*", "/", "%", "&", "|", "^"}) &&
      IsOp(t[at + 1], "=") && !t[at + 1].space)
    return t[at].key;
  return {};
}

// Recursive descent over the split statements that flattens IF and BEGIN ... END into a list of
// steps with jump targets. All methods share the cursor at_: whatever handles a statement must
// leave it just past the text consumed, or Part would plan the same text again. Names live in
// scope_ for one part, while variables, pieces and steps accumulate in the plan over all parts.
class Planner {
 public:
  explicit Planner(BatchPlan& plan) : plan_(plan) {}

  // The statements [begin, end) of the text between two GO lines.
  void Part(const std::vector<std::vector<Token>>& statements, size_t begin, size_t end) {
    statements_ = &statements;
    // Only the names are forgotten at a GO line. The variables already in the plan stay, so a
    // later @a gets a new index and the parameter numbers in earlier pieces remain right.
    scope_.clear();
    at_ = begin;
    end_ = end;
    while (at_ < end_) Statement();
  }

 private:
  const std::vector<Token>& Current() const { return (*statements_)[at_]; }
  // The last token of the part, which syntax errors name when the text ends too early. The part
  // must hold at least one statement.
  std::string LastText() const { return (*statements_)[end_ - 1].back().text; }

  size_t AddStep(Step::Op op, std::vector<Token> piece = {}) {
    Step s;
    s.op = op;
    // A jump runs no SQL and so gets no piece; its piece index stays 0 and means nothing.
    if (op != Step::Jump) {
      s.piece = plan_.pieces.size();
      plan_.pieces.push_back(std::move(piece));
    }
    plan_.steps.push_back(std::move(s));
    // Callers keep the index, not a reference, because steps added later can reallocate the vector
    // before a jump target is filled in.
    return plan_.steps.size() - 1;
  }

  // One statement from at_ on, with what it governs (an IF's branches, a block's statements).
  void Statement() {
    const std::vector<Token>& t = Current();
    const std::string w0 = t[0].kind == Token::Word ? t[0].key : "";
    const std::string w1 = t.size() > 1 && t[1].kind == Token::Word ? t[1].key : "";
    // If and Block move at_ themselves and return at once; the simple statements below share the
    // single increment at the end.
    if (w0 == "if") return If();
    if (IsControlWord(t, "begin")) return Block();
    if (w0 == "begin" && (w1 == "try" || w1 == "catch")) throw NotSupported("TRY ... CATCH");
    // If takes the ELSE that follows its first branch and Block takes its END, so one that arrives
    // here belongs to nothing and is a syntax error.
    if (w0 == "else" || w0 == "end") throw Syntax(t[0].text);
    if (w0 == "while") throw NotSupported("WHILE loops");
    if (w0 == "declare")
      Declare(t);
    else if (w0 == "set" && t.size() > 1 && t[1].kind == Token::Variable)
      Set(t);
    else if (w0 == "select" && SelectAssigns(t))
      SelectAssign(t);
    else
      Run(t);
    ++at_;
  }

  void If() {
    const std::vector<Token>& t = Current();
    // An IF without a condition is reported near the first token of the next statement, or near IF
    // itself when nothing follows.
    if (t.size() == 1) throw Syntax(at_ + 1 < end_ ? (*statements_)[at_ + 1][0].text : t[0].text);
    // The condition becomes SELECT CASE WHEN ... THEN 1 ELSE 0 END. A condition that evaluates to
    // null therefore yields 0 and takes the ELSE path, as T-SQL requires.
    std::vector<Token> test = {Word("SELECT"), Word("CASE"), Word("WHEN")};
    Substitute(t, 1, t.size(), test);
    for (const char* w : {"THEN", "1", "ELSE", "0", "END"})
      test.push_back(w[0] == '1' || w[0] == '0' ? MakeToken(Token::Number, w) : Word(w));
    // For IF c A ELSE B with one-step branches the steps are 0 Test, 1 A, 2 Jump, 3 B: the Test's
    // next becomes 3 and the Jump's next 4. Targets are known only after a branch is planned, so
    // they are filled in afterwards, and one may equal the number of steps, which means the end of
    // the plan.
    const size_t testStep = AddStep(Step::Test, std::move(test));
    if (++at_ >= end_) throw Syntax(LastText());
    // The branch is planned recursively, so in nested IFs an ELSE goes to the nearest IF still
    // without one.
    Statement();
    if (at_ < end_ && IsWord(Current()[0], "else")) {
      if (Current().size() > 1) throw Syntax(Current()[1].text);
      const size_t jump = AddStep(Step::Jump);
      // Set after the jump is added, so that a false condition lands on the first step of the ELSE
      // branch and not on the jump over it.
      plan_.steps[testStep].next = plan_.steps.size();
      if (++at_ >= end_) throw Syntax(LastText());
      Statement();
      plan_.steps[jump].next = plan_.steps.size();
    } else {
      plan_.steps[testStep].next = plan_.steps.size();
    }
  }

  void Block() {
    ++at_;
    // Counts the statements directly inside the block, because T-SQL refuses an empty BEGIN END;
    // the error then names the END.
    size_t count = 0;
    while (at_ < end_ && !IsControlWord(Current(), "end")) {
      Statement();
      ++count;
    }
    if (at_ >= end_) throw Syntax(LastText());
    if (count == 0) throw Syntax(Current()[0].text);
    ++at_;
  }

  // DECLARE @a type [= value], ...: a variable is null until set.
  void Declare(const std::vector<Token>& t) {
    size_t k = 1;
    for (;;) {
      // Reached with nothing left after a comma, or after DECLARE alone; the error names the last
      // token, as for DECLARE @a int, which fails near the comma.
      if (k >= t.size()) throw Syntax(t.back().text);
      if (t[k].kind != Token::Variable) {
        // A cursor's name has no @ sign, so DECLARE c CURSOR shows up here as a word followed by
        // CURSOR.
        if (k + 1 < t.size() && IsWord(t[k + 1], "cursor")) throw NotSupported("cursors (DECLARE ... CURSOR)");
        throw Syntax(t[k].text);
      }
      const Token& name = t[k++];
      if (k < t.size() && IsWord(t[k], "as")) ++k;
      if (k >= t.size() || t[k].kind != Token::Word) throw Syntax(k < t.size() ? t[k].text : name.text);
      const std::string type = t[k++].key;
      std::vector<std::string> args;
      if (k < t.size() && IsOp(t[k], "(")) {
        for (++k; k < t.size() && !IsOp(t[k], ")"); ++k)
          if (!IsOp(t[k], ",")) args.push_back(t[k].key);
        // Steps over the closing parenthesis, or fails when the text ended before one was found.
        if (k++ >= t.size()) throw Syntax(type);
      }
      Variable v = MakeVariable(name, type, args);
      if (scope_.count(name.key))
        throw DatabaseError("The variable name '" + name.text +
                            "' has already been declared. Variable names must be unique within a query batch or "
                            "stored procedure.");
      if (k < t.size() && IsOp(t[k], "=")) {
        const size_t from = ++k;
        // Only a comma outside parentheses ends the value: in @a int = isnull(@b, 0), @c int the
        // first comma is at depth 1 and belongs to the call.
        int depth = 0;
        for (; k < t.size() && !(depth == 0 && IsOp(t[k], ",")); ++k) {
          if (IsOp(t[k], "(")) ++depth;
          if (IsOp(t[k], ")")) --depth;
        }
        if (from == k) throw Syntax("=");
        std::vector<Token> expr;
        // The value is substituted before the name enters scope_, so a variable cannot read itself
        // in its own initial value, while those declared earlier in the same DECLARE can be read.
        Substitute(t, from, k, expr);
        // The variable must be in the plan before ConvertedTo runs, which looks up its type by
        // index.
        plan_.variables.push_back(std::move(v));
        Assign({ConvertedTo(plan_.variables.size() - 1, std::move(expr))}, {}, {plan_.variables.size() - 1});
      } else {
        plan_.variables.push_back(std::move(v));
      }
      // Names are entered while planning, whichever branch later runs, so a variable declared
      // inside an IF or a block is known to all the statements after it in the part.
      scope_[name.key] = plan_.variables.size() - 1;
      if (k >= t.size()) return;
      if (!IsOp(t[k], ",")) throw Syntax(t[k].text);
      ++k;
    }
  }

  // SET @v = value, SET @v op= value.
  void Set(const std::vector<Token>& t) {
    const size_t target = Lookup(t[1]);
    const std::string op = CompoundOperator(t, 2);
    // The value starts after the equals sign: at t[3] for SET @v = 1, at t[4] for SET @v += 1.
    const size_t from = op.empty() ? 3 : 4;
    if (t.size() <= from || (op.empty() && !IsOp(t[2], "="))) throw Syntax(t.size() > 2 ? t[2].text : t[1].text);
    Assign({ConvertedTo(target, Value(t, 1, op, from, t.size()))}, {}, {target});
  }

  // SELECT ... @v = value, ... [FROM ...]: each variable takes its value from the last row.
  void SelectAssign(const std::vector<Token>& t) {
    std::vector<Token> head;
    // Splits the statement in three: the head (SELECT with DISTINCT or TOP), the list of
    // assignments, and the tail from the first clause keyword on. Assign joins them again with the
    // targets removed from the list.
    const size_t listAt = ListStart(t);
    Substitute(t, 0, listAt, head);
    const size_t listEnd = ListEnd(t, listAt);
    std::vector<std::vector<Token>> values;
    std::vector<size_t> targets;
    size_t itemAt = listAt;
    for (size_t k = listAt;; ++k) {
      // An item ends at a comma outside parentheses or at the end of the list. The loop has no end
      // condition of its own, so that the last item is handled by the same code before the break.
      if (k < listEnd && !(IsOp(t[k], ",") && Depth(t, itemAt, k) == 0)) continue;
      const std::string op = CompoundOperator(t, itemAt + 1);
      const size_t from = itemAt + (op.empty() ? 2 : 3);
      if (from == k && t[itemAt].kind == Token::Variable) throw Syntax(t[k - 1].text);
      if (itemAt >= k || t[itemAt].kind != Token::Variable || from >= k || (op.empty() && !IsOp(t[itemAt + 1], "=")))
        throw DatabaseError(
            "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval "
            "operations.");
      // Targets and values grow together: column i of the resulting SELECT sets targets[i].
      targets.push_back(Lookup(t[itemAt]));
      values.push_back(ConvertedTo(targets.back(), Value(t, itemAt, op, from, k)));
      if (k >= listEnd) break;
      itemAt = k + 1;
    }
    // The statement runs once with the values the variables had before it: a value that reads
    // a variable the statement assigns would need SQL Server's row-by-row evaluation.
    if (listEnd < t.size() || values.size() > 1) {
      // So SELECT @a = 1, @b = @a is refused, while SELECT @n = @n + 1, a single item without
      // further clauses, skips this check and reads the old value.
      for (size_t k = listAt; k < listEnd; ++k) {
        if (t[k].kind != Token::Variable || IsAssignedAt(t, k, listAt)) continue;
        auto it = scope_.find(t[k].key);
        if (it != scope_.end() && std::find(targets.begin(), targets.end(), it->second) != targets.end())
          throw NotSupported("a SELECT that assigns " + t[k].text + " and also reads it");
      }
    }
    std::vector<Token> tail;
    Substitute(t, listEnd, t.size(), tail);
    Assign(std::move(values), std::move(head), std::move(targets), std::move(tail));
  }

  // Whether the variable at t[k] is the one an item of the list assigns (not one it reads).
  static bool IsAssignedAt(const std::vector<Token>& t, size_t k, size_t listAt) {
    // In @a = isnull(x, @b) the comma before @b lies at depth 1, so @b counts as read, not
    // assigned.
    return (k == listAt || (IsOp(t[k - 1], ",") && Depth(t, listAt, k) == 0)) && k + 1 < t.size() &&
           (IsOp(t[k + 1], "=") || !CompoundOperator(t, k + 1).empty());
  }

  void Run(const std::vector<Token>& t) {
    // A routine's parameters and variables are its own: its text goes to the translator as it is.
    if ((IsWord(t[0], "create") || IsWord(t[0], "alter")) && t.size() > 1 && t[1].kind == Token::Word &&
        OneOf(t[1].key, {"procedure", "proc", "function", "trigger"})) {
      AddStep(Step::Run, t);
      return;
    }
    // Only a variable right after SET or after a comma outside parentheses is an assignment
    // target; WHERE @v = 1 is a comparison and passes.
    if (IsWord(t[0], "update"))
      for (size_t k = 1; k + 1 < t.size(); ++k)
        if (t[k].kind == Token::Variable && IsOp(t[k + 1], "=") && (IsWord(t[k - 1], "set") || IsOp(t[k - 1], ",")) &&
            Depth(t, 0, k) == 0)
          throw NotSupported("UPDATE ... SET " + t[k].text + " = (a variable set by an UPDATE)");
    std::vector<Token> piece;
    Substitute(t, 0, t.size(), piece);
    AddStep(Step::Run, std::move(piece));
  }

  // A step that runs SELECT <head> value, ... <tail> and sets the targets from its last row.
  void Assign(std::vector<std::vector<Token>> values, std::vector<Token> head, std::vector<size_t> targets,
              std::vector<Token> tail = {}) {
    std::vector<Token> piece = head.empty() ? std::vector<Token>{Word("SELECT")} : std::move(head);
    for (size_t v = 0; v < values.size(); ++v) {
      if (v) piece.push_back(Op(","));
      piece.insert(piece.end(), values[v].begin(), values[v].end());
    }
    piece.insert(piece.end(), tail.begin(), tail.end());
    // The piece is an ordinary SELECT whose columns line up with targets, so any change to the
    // order of values must be made to both.
    const size_t s = AddStep(Step::Assign, std::move(piece));
    plan_.steps[s].targets = std::move(targets);
  }

  // The value of an assignment: t[from, end), or "@v op (t[from, end))" for a compound one.
  std::vector<Token> Value(const std::vector<Token>& t, size_t var, const std::string& op, size_t from, size_t end) {
    std::vector<Token> out;
    // The parentheses keep the right side whole: with @n at 3, SET @n *= 2 + 1 becomes @n * (2 +
    // 1), which is 9, not 7.
    if (!op.empty()) {
      Substitute(t, var, var + 1, out);
      out.push_back(Op(op, true));
      out.push_back(Op("(", true));
    }
    Substitute(t, from, end, out);
    if (!op.empty()) out.push_back(Op(")"));
    return out;
  }

  // CONVERT(<the variable's type>, (value)): a variable holds what it is set to in its own type.
  std::vector<Token> ConvertedTo(size_t variable, std::vector<Token> value) {
    std::vector<Token> out = {Word("CONVERT"), Op("(")};
    for (Lexed& l : Tokenize(plan_.variables[variable].type)) out.push_back(std::move(l.tok));
    out.push_back(Op(","));
    // The inner parentheses keep the value one argument, so a stray comma in it cannot pass for
    // CONVERT's style argument.
    out.push_back(Op("(", true));
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(Op(")"));
    out.push_back(Op(")"));
    return out;
  }

  size_t Lookup(const Token& v) {
    auto it = scope_.find(v.key);
    if (it == scope_.end()) throw DatabaseError("Must declare the scalar variable \"" + v.text + "\".");
    return it->second;
  }

  // Appends t[from, end) with each variable as its parameter (a text one with the collation of
  // text columns) and @@ROWCOUNT as ?1; other @@ names are left to the translator.
  void Substitute(const std::vector<Token>& t, size_t from, size_t end, std::vector<Token>& out) {
    // Text that has been through here must not come again: a token such as ?2 is still of the
    // Variable kind and would be looked up as a name. Value therefore substitutes, and ConvertedTo
    // only wraps the result.
    for (size_t k = from; k < end; ++k) {
      const Token& x = t[k];
      if (x.kind != Token::Variable) {
        out.push_back(x);
        continue;
      }
      auto it = scope_.find(x.key);
      // scope_ is searched first, so a declared variable whose name starts with @@ wins over the
      // system name.
      if (it == scope_.end() && x.key.rfind("@@", 0) == 0) {
        if (x.key != "@@rowcount") {
          out.push_back(x);
          continue;
        }
        plan_.parameters = true;
        out.push_back(MakeToken(Token::Variable, "?1", x.space));
        continue;
      }
      const size_t index = Lookup(x);
      plan_.parameters = true;
      // Numbering is the index plus 2, as ?1 is the row count: variable 0 is ?2, variable 3 is ?5.
      // BindVariables relies on the same offset.
      Token p = MakeToken(Token::Variable, "?" + std::to_string(index + 2), false);
      if (!plan_.variables[index].text) {
        p.space = x.space;
        out.push_back(std::move(p));
        continue;
      }
      // A bound parameter has no collation in SQLite, so it is given one here. The parentheses tie
      // COLLATE to the parameter alone, and the opening one takes over the variable's spacing.
      out.push_back(Op("(", x.space));
      out.push_back(std::move(p));
      out.push_back(Word("COLLATE"));
      out.push_back(Word(kCollation));
      out.push_back(Op(")"));
    }
  }

  // Parenthesis depth of t[k] counted from t[from].
  static int Depth(const std::vector<Token>& t, size_t from, size_t k) {
    int depth = 0;
    // The token at k itself is not counted, so an opening parenthesis reports the depth outside
    // it.
    for (size_t i = from; i < k; ++i) {
      if (IsOp(t[i], "(")) ++depth;
      if (IsOp(t[i], ")")) --depth;
    }
    return depth;
  }

  // Where the select list starts: after SELECT [ALL | DISTINCT] [TOP n | TOP (n)].
  static size_t ListStart(const std::vector<Token>& t) {
    size_t k = 1;
    if (k < t.size() && (IsWord(t[k], "all") || IsWord(t[k], "distinct"))) ++k;
    if (k < t.size() && IsWord(t[k], "top")) {
      ++k;
      if (k < t.size() && IsOp(t[k], "(")) {
        while (k < t.size() && !IsOp(t[k], ")")) ++k;
      }
      ++k;
    }
    // With nothing after TOP, or with its parenthesis left open, k has run past the end; the limit
    // keeps it usable as an index bound.
    return std::min(k, t.size());
  }

  // Where the select list ends: the first clause keyword at the outer level.
  static size_t ListEnd(const std::vector<Token>& t, size_t from) {
    int depth = 0;
    for (size_t k = from; k < t.size(); ++k) {
      if (IsOp(t[k], "(")) ++depth;
      if (IsOp(t[k], ")")) --depth;
      // Keywords inside parentheses do not count: in @a = (SELECT max(n) FROM t) the FROM is at
      // depth 1 and the list goes on.
      if (depth == 0 && t[k].kind == Token::Word &&
          OneOf(t[k].key,
                {"from", "where", "group", "having", "order", "union", "except", "intersect", "into", "option", "for"}))
        return k;
    }
    return t.size();
  }

  // Whether an item of the select list assigns a variable.
  static bool SelectAssigns(const std::vector<Token>& t) {
    // Looking only inside the list keeps SELECT n FROM t WHERE @a = 1 a plain query. One assigning
    // item is enough for true, so a list that mixes assignments and columns reaches SelectAssign,
    // which raises the error for it.
    const size_t from = ListStart(t), end = ListEnd(t, from);
    for (size_t k = from; k + 1 < end; ++k)
      if (t[k].kind == Token::Variable && (k == from || (IsOp(t[k - 1], ",") && Depth(t, from, k) == 0)) &&
          (IsOp(t[k + 1], "=") || !CompoundOperator(t, k + 1).empty()))
        return true;
    return false;
  }

  BatchPlan& plan_;
  // Points into the caller's statements, which must outlive the call of Part.
  const std::vector<std::vector<Token>>* statements_ = nullptr;
  size_t at_ = 0, end_ = 0;
  std::map<std::string, size_t> scope_;  // declared name, lower case -> variable
};

}  // namespace

// Plans the whole text before returning, so an error in any part, even after a GO line, leaves the
// caller without a plan.
BatchPlan PlanBatch(std::string_view sql) {
  std::vector<size_t> goLines;
  const std::vector<std::vector<Token>> statements = SplitBatch(sql, &goLines);
  // The end of the text closes the last part: five statements with a GO line after the second give
  // the ends 2 and 5, hence the parts [0, 2) and [2, 5). Two GO lines in a row give an empty part,
  // which is skipped.
  goLines.push_back(statements.size());
  BatchPlan plan;
  Planner planner(plan);
  size_t begin = 0;
  for (size_t end : goLines) {
    if (end > begin) planner.Part(statements, begin, end);
    begin = end;
  }
  return plan;
}

// The kind follows what SQLite returned for this row, not the declared type; the type was already
// applied by the CONVERT in the piece. A null leaves the default Null kind.
VariableValue ReadVariable(sqlite3_stmt* stmt, int column, const Variable& variable) {
  VariableValue v;
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      v.kind = VariableValue::Integer;
      v.integer = sqlite3_column_int64(stmt, column);
      break;
    case SQLITE_FLOAT: {
      v.kind = VariableValue::Real;
      v.real = sqlite3_column_double(stmt, column);
      if (variable.scale >= 0) {
        // A decimal variable keeps its scale's digits, rounded half away from zero.
        const double f = std::pow(10.0, variable.scale);
        // With scale 2, 1.125 becomes 112.5, rounds to 113 and is kept as 1.13; -1.125 gives
        // -1.13.
        v.real = std::round(v.real * f) / f;
      }
      break;
    }
    default: {
      v.kind = VariableValue::Text;
      // The text is fetched before its byte count, since the fetch may convert the value and the
      // count must be that of the converted form. Copying by count keeps a NUL inside the text.
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      v.text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    }
  }
  return v;
}

// The statement must be newly prepared or reset, as SQLite refuses to bind to one that is being
// stepped.
void BindVariables(sqlite3_stmt* stmt, const std::vector<VariableValue>& values, int64_t rowCount) {
  // SQLite reports the highest parameter number, not how many are used: a statement that reads
  // only ?4 gives 4, and ?2 and ?3 are bound too, without effect.
  const int n = sqlite3_bind_parameter_count(stmt);
  if (n > 0) sqlite3_bind_int64(stmt, 1, rowCount);
  for (int k = 2; k <= n; ++k) {
    const size_t index = static_cast<size_t>(k - 2);
    if (index >= values.size()) break;
    const VariableValue& v = values[index];
    switch (v.kind) {
      case VariableValue::Null:
        // Null is bound explicitly because a reset statement keeps its earlier bindings, and a
        // value from the previous run would otherwise show through.
        sqlite3_bind_null(stmt, k);
        break;
      case VariableValue::Integer:
        sqlite3_bind_int64(stmt, k, v.integer);
        break;
      case VariableValue::Real:
        sqlite3_bind_double(stmt, k, v.real);
        break;
      case VariableValue::Text:
        // SQLITE_TRANSIENT makes SQLite copy the text, so the variable may be assigned again while
        // the statement still holds its binding.
        sqlite3_bind_text(stmt, k, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
    }
  }
}

}  // namespace quillon::db::sqlite
