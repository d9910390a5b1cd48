// Private header: the tokenizer of the SQL Server dialect translator, and the small token
// tests every part of the translator uses.
//
// String literals, comments and bracketed names are read here once, so no later pass can
// rewrite inside them. Everything in namespace `translation` is internal to the translator
// (sqlite_translator.hpp is what the connection uses).
#pragma once

#include <quillon/quillon.hpp>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite::translation {

struct Lexed {
  Token tok;
  bool lineStart = false;  // first token on its line
  bool lineEnd = false;    // last token on its line
};

// Tokens of a batch; unclosed strings, names and comments and characters the dialect does not
// know raise err::kDatabase, constructs the embedded engine cannot run err::kNotSupported.
std::vector<Lexed> Tokenize(std::string_view s);

// ASCII lower case, as keys of words are kept.
std::string Lower(std::string_view s);

// err::kDatabase "Incorrect syntax near '<near>'.", as SQL Server words it.
Error Syntax(std::string_view near);

inline bool IsWord(const Token& t, std::string_view w) { return t.kind == Token::Word && t.key == w; }
inline bool IsOp(const Token& t, std::string_view o) { return t.kind == Token::Op && t.key == o; }

inline bool OneOf(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

}  // namespace quillon::db::sqlite::translation
