// Private header: the control of flow of a batch on the embedded engine. Before anything of a
// batch runs, its statements become a plan: local variables (DECLARE, SET @v = ..., SELECT
// @v = ... FROM ...), IF ... ELSE with BEGIN ... END blocks, and @@ROWCOUNT. The statements
// the plan runs are for the translator, with every variable turned into a numbered SQLite
// parameter (?1 is @@ROWCOUNT, ?2 the batch's first variable, ...); the values live in the
// connection's run of the batch and are bound to each statement before it steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_translator.hpp"

struct sqlite3_stmt;

namespace quillon::db::sqlite {

struct Variable {
  std::string name;   // as first declared, "@Total"
  std::string type;   // as CONVERT takes it: "varchar(1)", "int", "decimal(18,0)"
  bool text = false;  // compared without regard to letter case, like text columns
  int scale = -1;     // decimal, numeric, money: digits kept after the point
};

struct Step {
  enum Op { Run, Assign, Test, Jump };
  Op op = Run;
  size_t piece = 0;             // Run, Assign, Test: the statement that runs
  std::vector<size_t> targets;  // Assign: the variable each column of the statement's rows sets
  size_t next = 0;              // Test: the step taken when the condition is not true; Jump: the step
};

struct BatchPlan {
  std::vector<std::vector<Token>> pieces;  // in the order of the text
  std::vector<Step> steps;
  std::vector<Variable> variables;
  bool parameters = false;  // some statement reads a variable or @@ROWCOUNT
};

// The plan of a batch. A variable lives from its DECLARE to the end of the batch (or the next
// GO line). A variable used before it is declared, a name declared twice, a SELECT mixing
// assignments with columns and a misplaced ELSE or END are SQL Server's errors (err::kDatabase);
// WHILE, cursors, table variables, TRY ... CATCH and the statements the translator refuses
// are err::kNotSupported.
BatchPlan PlanBatch(std::string_view sql);

// The value a variable holds in a run of the batch.
struct VariableValue {
  enum Kind { Null, Integer, Real, Text };
  Kind kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

// Column `column` of the statement's current row, as `variable` holds it.
VariableValue ReadVariable(sqlite3_stmt* stmt, int column, const Variable& variable);
// Binds @@ROWCOUNT and the variables to the statement's parameters.
void BindVariables(sqlite3_stmt* stmt, const std::vector<VariableValue>& values, int64_t rowCount);

}  // namespace quillon::db::sqlite
