/*
 * Recognises a one-row INSERT of plain literals in a single left-to-right scan, so that texts
 * differing in their literals share one shape. ReadLiteralInsert drives a Scanner through the
 * grammar and gives up at the first part that does not fit. While it scans, Value builds the shape
 * and the list of literals in step. LiteralsAsParameters makes the same replacement in the
 * statement's token list. The two must agree on order, because the literal at position n of the
 * values is bound to ?n+2.
 */
#include "db/sqlite/sqlite_literal_inserts.hpp"

#include "db/sqlite/sqlite_shapes.hpp"

#include <cctype>
#include <cstdint>

namespace quillon::db::sqlite {

namespace {

// A cursor over the text. The matching methods advance i_ past what they accept; Word, Char and
// Name leave it in place when they refuse, so the caller can try another form there. copied_ marks
// how much of the source has already gone into the shape and never passes i_.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  // A word (ASCII, any letter case) not followed by a name character.
  bool Word(std::string_view w) {
    // The subtraction is unsigned, so it relies on i_ not being past the end of the text.
    if (s_.size() - i_ < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(s_[i_ + k])) != w[k]) return false;
    // Without this check "nullable" would match "null" and leave "able" to be read as the next
    // part.
    if (i_ + w.size() < s_.size() && NameChar(s_[i_ + w.size()])) return false;
    i_ += w.size();
    return true;
  }
  bool Char(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // A plain or bracketed name, copied to the shape as it stands.
  bool Name() {
    if (i_ < s_.size() && s_[i_] == '[') {
      const size_t close = s_.find(']', i_ + 1);
      // An empty "[]" is refused. The name ends at the first ']', so a doubled "]]" leaves a
      // bracket behind that the caller's next step rejects.
      if (close == std::string_view::npos || close == i_ + 1) return false;
      i_ = close + 1;
      return true;
    }
    if (i_ >= s_.size() || !(std::isalpha(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) return false;
    while (i_ < s_.size() && NameChar(s_[i_])) ++i_;
    return true;
  }
  // One value of the row: a literal (appended to `out`, its mark to the shape), NULL or GETDATE().
  bool Value(LiteralInsert& out) {
    // Copies the text before this value first, so that the mark lands in the literal's place.
    Flush(out);
    const bool national = i_ + 1 < s_.size() && (s_[i_] == 'N' || s_[i_] == 'n') && s_[i_ + 1] == '\'';
    if (national || (i_ < s_.size() && s_[i_] == '\'')) {
      VariableValue v;
      v.kind = VariableValue::Text;
      const size_t j = ReadQuoted(s_, i_ + (national ? 2 : 1), v.text);
      if (j == std::string_view::npos) return false;
      out.shape.append(national ? "\x01N" : "\x01S");
      out.values.push_back(std::move(v));
      i_ = j;
      // Skips the literal's own text, so that the next Flush starts after it.
      copied_ = i_;
      return true;
    }
    if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      size_t j = i_;
      while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
      // A larger number is a bigint or decimal literal.
      const std::string_view digits = s_.substr(i_, j - i_);
      // Checked before the conversion below, so the sum is built only from digits that fit.
      // 2147483648, 1.5 and 12ab end here, while 007 becomes 7 and shares the shape of 7.
      if (!IsIntLiteral(digits) || (j < s_.size() && (NameChar(s_[j]) || s_[j] == '.'))) return false;
      VariableValue v;
      v.kind = VariableValue::Integer;
      for (char c : digits) v.integer = v.integer * 10 + (c - '0');
      out.shape.append("\x01I");
      out.values.push_back(std::move(v));
      i_ = j;
      copied_ = i_;
      return true;
    }
    // NULL and GETDATE() add no value. Their text stays in the shape through the next Flush, so
    // (NULL, 1) and (1, NULL) have different shapes.
    if (Word("null")) return true;
    if (Word("getdate")) {
      Blanks();
      if (!Char('(')) return false;
      Blanks();
      return Char(')');
    }
    return false;
  }
  // The text since the last literal, as it stands.
  void Flush(LiteralInsert& out) {
    out.shape.append(s_.substr(copied_, i_ - copied_));
    copied_ = i_;
  }

 private:
  static bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  std::string_view s_;
  size_t i_ = 0;
  size_t copied_ = 0;
};

}  // namespace

std::optional<LiteralInsert> ReadLiteralInsert(std::string_view sql) {
  Scanner in(sql);
  LiteralInsert out;
  in.Blanks();
  if (!in.Word("insert")) return std::nullopt;
  in.Blanks();
  if (in.Word("into")) in.Blanks();
  if (!in.Name()) return std::nullopt;
  // Accepts one qualifier, as in dbo.t. With db.dbo.t the second dot is left over and the VALUES
  // test fails.
  if (in.Char('.') && !in.Name()) return std::nullopt;
  in.Blanks();
  if (in.Char('(')) {
    do {
      in.Blanks();
      if (!in.Name()) return std::nullopt;
      in.Blanks();
    } while (in.Char(','));
    if (!in.Char(')')) return std::nullopt;
    in.Blanks();
  }
  if (!in.Word("values")) return std::nullopt;
  in.Blanks();
  if (!in.Char('(')) return std::nullopt;
  do {
    in.Blanks();
    if (!in.Value(out)) return std::nullopt;
    in.Blanks();
  } while (in.Char(','));
  if (!in.Char(')')) return std::nullopt;
  in.Blanks();
  if (in.Char(';')) in.Blanks();
  // Anything left after one optional ';' means more than one statement, and a row without literals
  // has nothing to bind.
  if (!in.AtEnd() || out.values.empty()) return std::nullopt;
  // Adds the tail after the last literal, trailing blanks and ';' included, so these are part of
  // the shape too.
  in.Flush(out);
  return out;
}

std::vector<Token> LiteralsAsParameters(std::vector<Token> tokens, size_t count) {
  size_t next = 0;
  for (Token& t : tokens) {
    if (t.kind != Token::String && t.kind != Token::Number) continue;
    // One literal more than the caller has values for. Together with the check after the loop,
    // this keeps a parameter from being left without its value or a value without its parameter.
    if (next == count) return {};
    // ?1 is @@ROWCOUNT in BindVariables' numbering; the literals are the variables after it.
    t.kind = Token::Variable;
    t.text = "?" + std::to_string(next + 2);
    t.key = t.text;
    t.national = false;
    ++next;
  }
  if (next != count) return {};
  return tokens;
}

}  // namespace quillon::db::sqlite
