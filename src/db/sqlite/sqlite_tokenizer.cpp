// The tokenizer of the SQL Server dialect translator: a batch's text into words, names,
// literals, variables and operators, each knowing whether a blank preceded it and where its
// line starts and ends (the batch splitter needs lines for "GO").
#include "db/sqlite/sqlite_tokenizer.hpp"

#include <cctype>

#include "db/sqlite/sqlite_error.hpp"

namespace quillon::db::sqlite::translation {

// Folds ASCII letters only; the bytes of a multi-byte UTF-8 character pass unchanged.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Builds the error without throwing it; callers write "throw Syntax(...)".
Error Syntax(std::string_view near) {
  return Error(err::kDatabase, "Incorrect syntax near '" + std::string(near) + "'.", kSource);
}

namespace {

// Bytes from 0x80 up count as letters, so a name with UTF-8 characters stays one word.
bool WordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
// Accepts '#' and '@' so that a word such as a#b is read whole; Tokenize then refuses it by its
// full text.
bool WordChar(char c) {
  return WordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#' || c == '@';
}

}  // namespace

// Each pass of the main loop consumes a blank, a comment or one token, or throws. `space` and
// `newline` collect what was seen since the last token, and `push` hands them to the next one and
// clears them.
std::vector<Lexed> Tokenize(std::string_view s) {
  std::vector<Lexed> out;
  size_t i = 0;
  bool space = false, newline = true;
  auto push = [&](Token::Kind k, std::string text, std::string key) {
    Lexed l;
    l.tok.kind = k;
    l.tok.text = std::move(text);
    l.tok.key = std::move(key);
    l.tok.space = space || out.empty();
    l.lineStart = newline;
    out.push_back(std::move(l));
    space = false;
    newline = false;
  };
  // A line break concerns both neighbours: the token before it ends its line, and the next one
  // pushed will start one.
  auto markNewline = [&]() {
    if (!out.empty()) out.back().lineEnd = true;
    newline = true;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n' || c == '\r') {
      markNewline();
      space = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      space = true;
      ++i;
      continue;
    }
    // Stops before the '\n' so that the main loop still records the line break: in "GO -- done"
    // the GO token ends its line.
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      space = true;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int depth = 0;
      do {
        if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (i + 1 < s.size() && s[i] == '*' && s[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          if (s[i] == '\n') markNewline();
          ++i;
        }
      } while (depth > 0 && i < s.size());
      if (depth > 0) throw Error(err::kDatabase, "Missing end comment mark '*/'.", kSource);
      space = true;
      continue;
    }
    // Tested before words, or the N of N'abc' would become a word of its own.
    const bool national = (c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'';
    if (c == '\'' || national) {
      size_t j = i + (national ? 2 : 1);
      std::string value;
      for (;;) {
        if (j >= s.size())
          throw Error(err::kDatabase, "Unclosed quotation mark after the character string '" + value + "'.", kSource);
        if (s[j] == '\'') {
          if (j + 1 < s.size() && s[j + 1] == '\'') {
            value.push_back('\'');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value.push_back(s[j++]);
      }
      // The text keeps the quotes and doubled quotes but drops the N, while the key is the plain
      // value: N'it''s' gives the text 'it''s' and the key it's.
      std::string lit(s.substr(i + (national ? 1 : 0), j - i - (national ? 1 : 0)));
      push(Token::String, std::move(lit), std::move(value));
      out.back().tok.national = national;
      i = j;
      continue;
    }
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      size_t j = i + 1;
      std::string name;
      for (;;) {
        if (j >= s.size())
          throw Error(err::kDatabase, "Unclosed quotation mark before the name '" + name + "'.", kSource);
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close) {
            name.push_back(close);
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        name.push_back(s[j++]);
      }
      // Both bracketed and quoted names come out in double quotes, with the escapes redone for
      // them: [a]]b] has the key a]b and the text "a]b".
      std::string quoted = "\"";
      for (char ch : name) {
        quoted.push_back(ch);
        if (ch == '"') quoted.push_back('"');
      }
      quoted.push_back('"');
      push(Token::Name, std::move(quoted), std::move(name));
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        throw NotSupported("binary literal (0x...)");
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      // The exponent is taken only when a digit follows it, after an optional sign: 1.5e-3 is one
      // number, while in "2e" the e is left over and refused below.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      // A letter directly after a number is an error, not the start of a new token: "12abc" is
      // reported near '12a'.
      if (j < s.size() && WordStart(s[j])) throw Syntax(s.substr(i, j - i + 1));
      std::string num(s.substr(i, j - i));
      push(Token::Number, num, num);
      i = j;
      continue;
    }
    if (c == '@') {
      size_t j = i + 1;
      // A second '@' is part of the name, as in @@ROWCOUNT. The key is lower-cased, so variables
      // can be compared without regard to ASCII case.
      if (j < s.size() && s[j] == '@') ++j;
      while (j < s.size() && WordChar(s[j])) ++j;
      std::string v(s.substr(i, j - i));
      push(Token::Variable, v, Lower(v));
      i = j;
      continue;
    }
    if (c == '#') throw NotSupported("temporary table names (#name)");
    if (WordStart(c)) {
      size_t j = i;
      while (j < s.size() && WordChar(s[j])) ++j;
      std::string w(s.substr(i, j - i));
      if (w.find('#') != std::string::npos || w.find('@') != std::string::npos) throw Syntax(w);
      push(Token::Word, w, Lower(w));
      i = j;
      continue;
    }
    // Two-character operators are tried first, or "<=" would be split into "<" and "=". The forms
    // "!<" and "!>" are replaced by their equals ">=" and "<=".
    static const char* const kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||"};
    bool two = false;
    for (const char* op : kTwo)
      if (i + 1 < s.size() && s[i] == op[0] && s[i + 1] == op[1]) {
        std::string o(op);
        if (o == "!<") o = ">=";
        if (o == "!>") o = "<=";
        push(Token::Op, o, o);
        i += 2;
        two = true;
        break;
      }
    // The break above leaves only the operator loop, so the main loop has to be continued here.
    if (two) continue;
    if (std::string_view("(),.;+-*/%=<>&|^~").find(c) != std::string_view::npos) {
      push(Token::Op, std::string(1, c), std::string(1, c));
      ++i;
      continue;
    }
    // SQLite would read these characters as the start of its own parameters, so they are refused
    // by name.
    if (c == '?' || c == ':' || c == '$') throw NotSupported(std::string("parameter marker '") + c + "'");
    throw Syntax(std::string(1, c));
  }
  // The last token ends its line even when the text has no final line break, so a closing GO is
  // still seen as ending its line.
  if (!out.empty()) out.back().lineEnd = true;
  return out;
}

}  // namespace quillon::db::sqlite::translation
