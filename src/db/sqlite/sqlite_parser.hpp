// Private header: the parser of the SQL Server dialect translator. It cuts a batch into
// statements (SplitBatch, declared in sqlite_translator.hpp) and groups a statement's tokens
// into a tree by parentheses, which the rewrites work on and Emit writes out again.
#pragma once

#include <quillon/quillon.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite::translation {

struct Node {
  Token tok;
  bool group = false;  // "(" ... ")": the children are the inside
  std::vector<Node> kids;
};
using Seq = std::vector<Node>;

// Nodes made by the rewrites: a word (blank before it), an operator, a string literal quoted
// for SQLite, a parenthesised group.
Node MakeWord(std::string w);
Node MakeOp(std::string o, bool space = false);
Node MakeString(std::string_view value);
Node MakeGroup(Seq kids, bool space = false);
// `s` as one operand: itself when it is one node, else in parentheses.
Seq Parenthesized(Seq s);

// Deeper parentheses, or longer chains of '+' and '-', than these are refused: the passes over
// the tree recurse, a chain is folded into one nested term per operand, and the engine's own
// parser gives up at about these sizes or earlier.
constexpr size_t kMaxNesting = 256;
constexpr size_t kMaxChain = 1000;

Error NestedTooDeeply();

// The tree of a statement; unbalanced parentheses are a syntax error.
Seq BuildTree(const std::vector<Token>& toks);
// Appends the text of the tree, a blank where the source had one.
void Emit(const Seq& seq, std::string& out);

// Splits a sequence at its top-level commas, and joins parts with commas again.
std::vector<Seq> SplitCommas(const Seq& seq);
Seq JoinCommas(std::vector<Seq> parts);

// seq[i] is a word followed by a group: a function call.
inline bool IsCall(const Seq& seq, size_t i) {
  return i + 1 < seq.size() && seq[i].tok.kind == Token::Word && !seq[i].group && seq[i + 1].group;
}

// The words of the dialect that never name a table, column or alias.
bool IsKeyword(std::string_view word);
// A name of a table, column or alias: a bracketed name or a word that is no keyword.
bool IsIdent(const Node& n);
// The name a node gives, lower case.
std::string NodeName(const Node& n);

}  // namespace quillon::db::sqlite::translation
