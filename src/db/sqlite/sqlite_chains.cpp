// Chains of '+' and '-' written for SQLite (sqlite_chains.hpp). Terms of one run are joined
// left to right; a run longer than a chunk is cut into parenthesised chunks, which is the same
// value for || (concatenation is associative) and for sums (each chunk after the first carries
// its terms' signs), and sqlserver_add takes up to kMaxArgs arguments and folds them left to
// right, the first one being the call before when a run needs more.
#include "db/sqlite/sqlite_chains.hpp"

#include <utility>

#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite::translation {

namespace {

constexpr size_t kChunk = 64;
constexpr size_t kMaxArgs = 100;  // SQLite allows 127 arguments

void Append(Seq& out, Seq term) {
  for (Node& n : Parenthesized(std::move(term))) {
    n.tok.space = true;
    out.push_back(std::move(n));
  }
}

// terms[0] op terms[1] op ..., with signs for Arith ('-' before a first term is a unary minus).
Seq Flat(std::vector<Seq> terms, const std::vector<bool>& minus, bool arith) {
  Seq out;
  for (size_t t = 0; t < terms.size(); ++t) {
    if (arith && minus[t])
      out.push_back(MakeOp("-", true));
    else if (t)
      out.push_back(MakeOp(arith ? "+" : "||", true));
    Append(out, std::move(terms[t]));
  }
  return out;
}

Seq Chunked(std::vector<Seq> terms, std::vector<bool> minus, bool arith) {
  while (terms.size() > kChunk) {
    std::vector<Seq> chunks;
    for (size_t b = 0; b < terms.size(); b += kChunk) {
      const size_t e = std::min(terms.size(), b + kChunk);
      std::vector<Seq> part(std::make_move_iterator(terms.begin() + static_cast<long>(b)),
                            std::make_move_iterator(terms.begin() + static_cast<long>(e)));
      std::vector<bool> signs(minus.begin() + static_cast<long>(b), minus.begin() + static_cast<long>(e));
      chunks.push_back(Seq{MakeGroup(Flat(std::move(part), signs, arith), true)});
    }
    terms = std::move(chunks);
    minus.assign(terms.size(), false);
  }
  return Flat(std::move(terms), minus, arith);
}

Seq AddCalls(std::vector<Seq> terms) {
  Seq call;
  size_t t = 0;
  while (t < terms.size()) {
    Seq args;
    args.swap(call);
    for (size_t count = args.empty() ? 0 : 1; t < terms.size() && count < kMaxArgs; ++t, ++count) {
      if (!args.empty()) args.push_back(MakeOp(","));
      for (Node& n : terms[t]) args.push_back(std::move(n));
    }
    if (!args.empty()) args.front().tok.space = false;
    call = Seq{MakeWord("sqlserver_add"), MakeGroup(std::move(args))};
  }
  return call;
}

}  // namespace

void CollapseParentheses(Seq& seq) {
  for (Node& n : seq) {
    if (!n.group) continue;
    while (n.kids.size() == 1 && n.kids[0].group &&
           !(!n.kids[0].kids.empty() && n.kids[0].kids[0].tok.kind == Token::Word &&
             OneOf(n.kids[0].kids[0].tok.key, {"select", "with"}))) {
      Seq inner;
      inner.swap(n.kids[0].kids);
      n.kids = std::move(inner);
    }
    CollapseParentheses(n.kids);
  }
}

ChainBuilder::ChainBuilder(Seq first) { terms_.push_back(std::move(first)); }

void ChainBuilder::Push(Op op, Seq term, bool minus) {
  if (!run_ || op != op_) {
    Seq acc = Build();
    terms_.assign(1, std::move(acc));
    minus_.assign(1, false);
    op_ = op;
    run_ = true;
  }
  terms_.push_back(std::move(term));
  minus_.push_back(minus);
}

Seq ChainBuilder::Build() {
  if (!run_) return terms_.front();
  Seq built = op_ == Op::Add ? AddCalls(std::move(terms_)) : Chunked(std::move(terms_), minus_, op_ == Op::Arith);
  run_ = false;
  terms_.assign(1, built);
  minus_.clear();
  return built;
}

}  // namespace quillon::db::sqlite::translation
