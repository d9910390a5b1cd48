// Private header: how a chain of '+' and '-' terms is written for SQLite. A run of terms joined
// by one kind of operator is written flat, in parenthesised chunks, and a run of run-time
// additions as calls of the variadic sqlserver_add: so neither SQLite's parser stack nor its
// expression depth grows with the length of the chain, and a chain of kMaxChain terms runs.
#pragma once

#include <vector>

#include "db/sqlite/sqlite_parser.hpp"

namespace quillon::db::sqlite::translation {

// ((x)) -> (x) at every level: SQLite's parser gives up on far fewer nested parentheses than
// the dialect allows (kMaxNesting). A group around a query is kept: x IN ((SELECT ...)) is a
// list of one value, x IN (SELECT ...) a query's rows.
void CollapseParentheses(Seq& seq);

class ChainBuilder {
 public:
  enum class Op {
    Concat,  // texts joined with ||
    Arith,   // numbers added and subtracted
    Add,     // sqlserver_add, decided at run time
  };
  explicit ChainBuilder(Seq first);
  // Joins `term` to the expression built so far, left to right; `minus` only for Arith.
  void Push(Op op, Seq term, bool minus = false);
  // The expression built so far.
  Seq Build();

 private:
  bool run_ = false;  // terms_ are a run of op_; else terms_[0] is the whole expression
  Op op_ = Op::Arith;
  std::vector<Seq> terms_;
  std::vector<bool> minus_;
};

}  // namespace quillon::db::sqlite::translation
