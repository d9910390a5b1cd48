// Which literals of a statement in SQLite's dialect stand where a bound parameter means the same:
// the statement's parenthesis tree is walked level by level, each level knowing the clause it
// is in (sqlite_value_slots.hpp).
#include "db/sqlite/sqlite_value_slots.hpp"

#include <quillon/quillon.hpp>

#include <string>

#include "db/sqlite/sqlite_parser.hpp"
#include "db/sqlite/sqlite_tokenizer.hpp"

namespace quillon::db::sqlite {

using namespace translation;

namespace {

bool AtWord(const Node& n, std::initializer_list<std::string_view> words) {
  return !n.group && n.tok.kind == Token::Word && OneOf(n.tok.key, words);
}

// Where a level stands: whether its literals are values of a condition, and whether the
// subqueries and parenthesised expressions in it may have theirs bound.
struct Clause {
  bool value = false;
  bool nested = true;
};

class Walker {
 public:
  explicit Walker(const std::function<bool(const Token&)>& isSlot) : isSlot_(isSlot) {}

  // Walks seq[b, e) as one level; `allowed` is false inside a place that binds nothing. Returns
  // the slots it let bind, here and below, so that the level above can take them back when
  // they turn out to be an operand of LIKE.
  std::vector<size_t> Level(const Seq& seq, size_t b, size_t e, bool allowed, Clause clause) {
    // CASE nests without parentheses, which alone are bounded by the tree.
    if (++depth_ > 2 * kMaxNesting) throw NestedTooDeeply();
    std::vector<size_t> bound;    // every slot bound here and below
    std::vector<size_t> pending;  // those since the last AND, OR, comma or clause
    bool span = false;            // after LIKE or AS, up to the next boundary: nothing binds
    const auto take = [&](const std::vector<size_t>& ids) {
      pending.insert(pending.end(), ids.begin(), ids.end());
      bound.insert(bound.end(), ids.begin(), ids.end());
    };
    const auto boundary = [&] {
      pending.clear();
      span = false;
    };
    for (size_t k = b; k < e; ++k) {
      const Node& n = seq[k];
      if (n.group) {
        const bool query = !n.kids.empty() && AtWord(n.kids[0], {"select", "with", "values"});
        take(Level(n.kids, 0, n.kids.size(), allowed && clause.nested && !span, query ? Clause{} : clause));
        continue;
      }
      const Token& t = n.tok;
      if (isSlot_(t)) {
        const bool ok = allowed && clause.value && !span;
        if (ok) {
          pending.push_back(out.size());
          bound.push_back(out.size());
        }
        out.push_back(ok);
        continue;
      }
      if (t.kind == Token::Op && t.key == ",") boundary();
      if (t.kind != Token::Word) continue;
      const std::string& w = t.key;
      if (w == "case") {  // CASE ... END is one operand, walked as a level of its own
        size_t end = k + 1;
        for (int depth = 1; end < e; ++end) {
          if (AtWord(seq[end], {"case"})) ++depth;
          if (AtWord(seq[end], {"end"}) && --depth == 0) break;
        }
        take(Level(seq, k + 1, end, allowed && !span, clause));
        k = end;
      } else if (OneOf(w, {"like", "glob", "match", "regexp", "escape"})) {
        for (size_t s : pending) out[s] = false;
        span = true;
      } else if (w == "as") {
        span = true;
      } else if (OneOf(w, {"and", "or", "when", "then", "else"})) {
        boundary();
      } else if (OneOf(w, {"where", "on", "having"})) {
        boundary();
        clause = Clause{allowed, allowed};
      } else if (OneOf(w, {"from", "join"})) {
        boundary();
        clause = Clause{false, allowed};
      } else if (OneOf(w, {"select", "group", "order", "limit", "offset", "set", "values", "returning", "into",
                           "window", "over", "partition", "rows", "range", "groups", "union", "except", "intersect"})) {
        boundary();
        clause = Clause{false, false};
      }
    }
    --depth_;
    return bound;
  }

  std::vector<bool> out;

 private:
  const std::function<bool(const Token&)>& isSlot_;
  size_t depth_ = 0;
};

}  // namespace

std::optional<std::vector<bool>> ValueSlots(std::string_view sql, const std::function<bool(const Token&)>& isSlot) {
  try {
    std::vector<Token> tokens;
    for (Lexed& l : Tokenize(sql)) tokens.push_back(std::move(l.tok));
    const Seq tree = BuildTree(tokens);
    Walker walker(isSlot);
    walker.Level(tree, 0, tree.size(), true, Clause{});
    return std::move(walker.out);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace quillon::db::sqlite
