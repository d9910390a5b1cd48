#include "db/sqlite/sqlite_shapes.hpp"

#include <quillon/quillon.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "db/sqlite/sqlite_value_slots.hpp"

namespace quillon::db::sqlite {

namespace {

// Character classes of ReadShape, by byte: what makes up a word (letters, digits, '_', '@',
// '#' and, as in the tokenizer, the bytes of UTF-8 sequences), what may follow inside one
// ('.', '$'), and what starts something read on its own (comments, variables, literals,
// quoted names).
enum : uint8_t { kName = 1, kWordTail = 2, kMark = 4 };
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '@' || c == '#' || c >= 0x80;
    if (name) t[static_cast<size_t>(c)] = kName | kWordTail;
  }
  t['.'] = t['$'] = kWordTail;
  for (char c : {'-', '/', '@', '\x01', '\'', '[', '"'}) t[static_cast<unsigned char>(c)] |= kMark;
  return t;
}();

uint8_t ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool NameChar(char c) { return ClassOf(c) & kName; }

bool StartsWithWord(std::string_view s, size_t at, std::string_view w) {
  if (s.size() - at < w.size()) return false;
  for (size_t k = 0; k < w.size(); ++k) {
    const char c = s[at + k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != w[k]) return false;
  }
  return at + w.size() == s.size() || !NameChar(s[at + w.size()]);
}

}  // namespace

bool IsIntLiteral(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return false;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= INT32_MAX;
}

namespace {

std::string Rendered(const ShapeLiteral& l) {
  if (!l.text) return l.value;
  std::string out = "'";
  for (char c : l.value) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

// Stand-in literals of the same kinds: plain texts and numbers, set `round` apart in length
// and value, that no translation would read as a date or number.
std::vector<ShapeLiteral> StandIns(const std::vector<ShapeLiteral>& literals, int round) {
  std::vector<ShapeLiteral> out;
  out.reserve(literals.size());
  for (size_t i = 0; i < literals.size(); ++i) {
    ShapeLiteral s = literals[i];
    if (s.text)
      s.value = std::string(round == 0 ? "qz" : "qzqz") + std::to_string(i) + (round == 0 ? "k" : "kkk");
    else
      s.value = std::to_string((round == 0 ? 1000000003 : 1100000007) + 7 * static_cast<int64_t>(i));
    out.push_back(std::move(s));
  }
  return out;
}

// The tokens with their literals replaced by `values` (in order), or empty when the tokens'
// literals are not the shape's.
std::vector<Token> WithLiterals(const std::vector<Token>& tokens, const std::vector<ShapeLiteral>& shape,
                                const std::vector<ShapeLiteral>& values) {
  std::vector<Token> out = tokens;
  size_t next = 0;
  for (Token& t : out) {
    const bool text = t.kind == Token::String;
    if (!text && !(t.kind == Token::Number && IsIntLiteral(t.text))) continue;
    if (next == shape.size()) return {};
    const ShapeLiteral& s = shape[next];
    if (s.text != text || (text && (s.national != t.national || s.value != t.key)) || (!text && s.value != t.text))
      return {};
    const ShapeLiteral& v = values[next];
    if (text) {
      t.key = v.value;
      t.text = Rendered(v);
    } else {
      t.key = t.text = v.value;
    }
    ++next;
  }
  if (next != shape.size()) return {};
  return out;
}

// A result column's type with the length of a varchar dropped: the length a literal gives an
// expression is not read back.
std::string Kind(const std::string& type) {
  for (std::string_view base : {"varchar(", "nvarchar("})
    if (type.rfind(base, 0) == 0) return std::string(base.substr(0, base.size() - 1));
  return type;
}

bool SameFacts(const Statement& a, const Statement& b) {
  if (a.kind != b.kind || a.insertTable != b.insertTable || a.truncateTable != b.truncateTable ||
      a.columnTypes.size() != b.columnTypes.size())
    return false;
  for (size_t i = 0; i < a.columnTypes.size(); ++i)
    if (Kind(a.columnTypes[i]) != Kind(b.columnTypes[i])) return false;
  return true;
}

// The template's text with its literals put back; with `bind`, the bound ones as parameters.
std::string Fill(const ShapeTemplate& t, const std::vector<ShapeLiteral>& literals, bool bind = false) {
  size_t size = 0;
  for (const std::string& p : t.pieces) size += p.size();
  std::string out;
  out.reserve(size + 16 * t.slots.size());
  for (size_t i = 0; i < t.slots.size(); ++i) {
    out += t.pieces[i];
    if (bind && t.bound[i])
      out += "?" + std::to_string(t.parameter[t.slots[i]]);
    else
      out += Rendered(literals[t.slots[i]]);
  }
  out += t.pieces.back();
  return out;
}

// Marks which slots of the template stand in a value of a condition and numbers their literals'
// parameters. `sql` is the translation of the stand-ins `values`; its tokens that are those
// stand-ins must be the template's slots, in order, or nothing is bound.
void MarkBound(ShapeTemplate& t, const std::string& sql, const std::vector<ShapeLiteral>& values) {
  std::unordered_map<std::string, size_t> marks;
  for (size_t m = 0; m < values.size(); ++m) marks.emplace(Rendered(values[m]), m);
  std::vector<size_t> found;
  const auto isSlot = [&](const Token& token) {
    if (token.kind != Token::String && token.kind != Token::Number) return false;
    const auto it = marks.find(token.text);
    if (it == marks.end() || values[it->second].text != (token.kind == Token::String) || token.national) return false;
    found.push_back(it->second);
    return true;
  };
  std::optional<std::vector<bool>> bound = ValueSlots(sql, isSlot);
  t.bound.assign(t.slots.size(), false);
  t.parameter.assign(values.size(), 0);
  if (bound && found == t.slots) t.bound = std::move(*bound);
  int next = 2;
  for (size_t i = 0; i < t.slots.size(); ++i) {
    if (!t.bound[i])
      t.filled = true;
    else if (t.parameter[t.slots[i]] == 0)
      t.parameter[t.slots[i]] = next++;
  }
}

}  // namespace

size_t ReadQuoted(std::string_view sql, size_t from, std::string& value) {
  for (size_t j = from; j < sql.size();) {
    const size_t quote = sql.find('\'', j);
    if (quote == std::string_view::npos) break;
    value.append(sql.substr(j, quote - j));
    if (quote + 1 < sql.size() && sql[quote + 1] == '\'') {
      value.push_back('\'');
      j = quote + 2;
      continue;
    }
    return quote + 1;
  }
  return std::string_view::npos;
}

std::optional<ShapeText> ReadShape(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (!(StartsWithWord(sql, i, "select") || StartsWithWord(sql, i, "insert") || StartsWithWord(sql, i, "update") ||
        StartsWithWord(sql, i, "delete")))
    return std::nullopt;
  ShapeText out;
  out.key.reserve(sql.size());
  while (i < sql.size()) {
    const char c = sql[i];
    const uint8_t kind = ClassOf(c);
    if (!(kind & (kName | kMark))) {  // blanks, operators and punctuation, as they stand
      size_t j = i + 1;
      while (j < sql.size() && !(ClassOf(sql[j]) & (kName | kMark))) ++j;
      out.key.append(sql.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') return std::nullopt;  // comments: not read here
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') return std::nullopt;
    if (c == '@' || c == '\x01') return std::nullopt;  // variables
    // A word begins here (words are read whole), so no name character comes before the N.
    const bool national = (c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'';
    if (c == '\'' || national) {
      ShapeLiteral l;
      l.text = true;
      l.national = national;
      const size_t j = ReadQuoted(sql, i + (national ? 2 : 1), l.value);
      if (j == std::string_view::npos) return std::nullopt;  // unclosed: the translator says so
      out.key += national ? "\x01N" : "\x01S";
      out.literals.push_back(std::move(l));
      i = j;
      continue;
    }
    if (c == '[' || c == '"') {  // a quoted name, as it stands
      const size_t close = sql.find(c == '[' ? ']' : '"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.key.append(sql.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    if (kind & kName) {  // a word or number: a whole number that fits an int is a literal
      size_t j = i + 1;
      while (j < sql.size() && (ClassOf(sql[j]) & kWordTail)) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if (std::isdigit(static_cast<unsigned char>(c)) && IsIntLiteral(word)) {
        out.key += "\x01I";
        out.literals.push_back(ShapeLiteral{false, false, std::string(word)});
      } else {
        out.key.append(word);
      }
      i = j;
      continue;
    }
    out.key.push_back(c);
    ++i;
  }
  if (out.literals.empty()) return std::nullopt;
  return out;
}

std::optional<ShapeTemplate> LearnShape(const std::vector<Token>& tokens, const ShapeText& shape,
                                        const Statement& translated, Schema& schema) {
  if (translated.kind != Statement::Query && translated.kind != Statement::Insert &&
      translated.kind != Statement::Write)
    return std::nullopt;
  Statement stand[2];
  std::vector<ShapeLiteral> values[2];
  for (int round = 0; round < 2; ++round) {
    values[round] = StandIns(shape.literals, round);
    std::vector<Token> t = WithLiterals(tokens, shape.literals, values[round]);
    if (t.empty()) return std::nullopt;
    try {
      stand[round] = Translate(t, schema);
    } catch (const Error&) {
      return std::nullopt;  // the translator reads some literal
    }
  }
  // The template: the first stand-ins' translation cut where their literals stand.
  ShapeTemplate out;
  out.statement = translated;
  out.statement.sql.clear();
  std::vector<std::string> marks;
  for (const ShapeLiteral& v : values[0]) marks.push_back(Rendered(v));
  const std::string& sql = stand[0].sql;
  std::string piece;
  for (size_t i = 0; i < sql.size();) {
    size_t found = marks.size();
    for (size_t m = 0; m < marks.size(); ++m) {
      if (sql.compare(i, marks[m].size(), marks[m]) != 0) continue;
      // A number counts only as a whole token.
      const size_t end = i + marks[m].size();
      if (!values[0][m].text && ((i > 0 && std::isalnum(static_cast<unsigned char>(sql[i - 1]))) ||
                                 (end < sql.size() && std::isalnum(static_cast<unsigned char>(sql[end])))))
        continue;
      found = m;
      break;
    }
    if (found == marks.size()) {
      piece.push_back(sql[i++]);
      continue;
    }
    out.pieces.push_back(std::move(piece));
    piece.clear();
    out.slots.push_back(found);
    i += marks[found].size();
  }
  out.pieces.push_back(std::move(piece));
  // Kept only when the template gives every one of the three translations back.
  if (Fill(out, values[1]) != stand[1].sql || Fill(out, shape.literals) != translated.sql) return std::nullopt;
  if (!SameFacts(stand[0], translated) || !SameFacts(stand[1], translated)) return std::nullopt;
  MarkBound(out, sql, values[0]);
  return out;
}

Statement Instantiate(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals) {
  Statement st = shape.statement;
  st.sql = Fill(shape, literals);
  return st;
}

bool Binds(const ShapeTemplate& shape) {
  return std::find(shape.bound.begin(), shape.bound.end(), true) != shape.bound.end();
}

std::string BoundKey(const ShapeTemplate& shape, const ShapeText& text) {
  std::string key = text.key;
  if (!shape.filled) return key;
  // Each literal written into the text, by its length, so that no two lists read the same.
  std::vector<bool> written(text.literals.size(), false);
  for (size_t i = 0; i < shape.slots.size(); ++i)
    if (!shape.bound[i]) written[shape.slots[i]] = true;
  for (size_t m = 0; m < written.size(); ++m) {
    if (!written[m]) continue;
    key += '\x02';
    key += std::to_string(text.literals[m].value.size());
    key += ':';
    key += text.literals[m].value;
  }
  return key;
}

Statement InstantiateBound(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals) {
  Statement st = shape.statement;
  st.sql = Fill(shape, literals, true);
  return st;
}

std::vector<VariableValue> BoundValues(const ShapeTemplate& shape, const std::vector<ShapeLiteral>& literals) {
  std::vector<VariableValue> values;
  for (size_t m = 0; m < literals.size(); ++m) {
    const int p = shape.parameter[m];
    if (p == 0) continue;
    if (values.size() < static_cast<size_t>(p - 1)) values.resize(static_cast<size_t>(p - 1));
    VariableValue& v = values[static_cast<size_t>(p - 2)];
    if (literals[m].text) {
      v.kind = VariableValue::Text;
      v.text = literals[m].value;
    } else {
      v.kind = VariableValue::Integer;
      v.integer = std::stoll(literals[m].value);
    }
  }
  return values;
}

}  // namespace quillon::db::sqlite
