// The statement builder and the value checks of statement.hpp.
#include "data/statement.hpp"

#include <charconv>

#include <quillon/quillon.hpp>

#include "core/text.hpp"
#include "data/data_helpers.hpp"

namespace quillon::sql {

// Builds INSERT and UPDATE text one column at a time and checks values before they are used. Each
// value method ends in Begin(), which writes the column name and any joining text and returns the
// buffer to which the caller appends the value. An INSERT keeps names and values in separate
// buffers that Sql() joins, while an UPDATE writes both into one. Columns appear in call order.
Statement Statement::Insert(std::string_view head) { return Statement(Kind::Insert, head); }
Statement Statement::Update(std::string_view head) { return Statement(Kind::Update, head); }

// An INSERT puts no separator between values here, because each value's own closing or null token
// supplies it; an UPDATE joins its clauses here.
std::string& Statement::Begin(std::string_view column) {
  if (kind_ == Kind::Insert) {
    if (count_ != 0) columns_ += separator_;
    columns_ += column;
    // A custom separator serves one gap only, then the default returns.
    separator_ = ", ";
  } else {
    if (count_ != 0) values_ += ", ";
    values_.append(column).append(" = ");
  }
  ++count_;
  return values_;
}

// Call it after adding the column it should follow; set before the first column, it is dropped.
// Only a view is kept, so the text must live until the next column is added.
Statement& Statement::ColumnSeparator(std::string_view separator) {
  separator_ = separator;
  return *this;
}

Statement& Statement::Quote(std::string_view column, std::string_view value, std::string_view closing, Rules rules) {
  // Declared outside the if because value becomes a view into it and is read until the end of the
  // method.
  std::string folded;
  if (rules.trim) value = text::Trim(value);
  if (rules.upper) {
    folded = text::UCase(value);
    value = folded;
  }
  // Checked before Begin(), so a refusal leaves the statement unchanged, and before apostrophes
  // are doubled, so O'Brien counts as 7 characters, not 8.
  if (rules.limit) CheckText(*rules.limit, value);
  Begin(column).append("'").append(SqlQuote(value)).append("'").append(closing);
  return *this;
}

Statement& Statement::Text(std::string_view column, std::string_view value, Tokens tokens, Rules rules) {
  // The null token brings its own separator, hence the empty closing. Blanks alone are not empty:
  // with trim set they are stored as '', not null.
  if (value.empty()) return Literal(column, tokens.null, {});
  return Quote(column, value, tokens.closing, rules);
}

Statement& Statement::Number(std::string_view column, int64_t value, Tokens tokens) {
  if (value < 1) return Literal(column, tokens.null, {});
  return Whole(column, value, tokens.closing);
}

Statement& Statement::Whole(std::string_view column, int64_t value, std::string_view closing) {
  Begin(column).append(std::to_string(value)).append(closing);
  return *this;
}

Statement& Statement::Date(std::string_view column, std::string_view value, Tokens tokens, std::string_view clock) {
  if (IsGetDate(value)) return Literal(column, clock, tokens.closing);
  return Text(column, value, tokens);
}

Statement& Statement::Literal(std::string_view column, std::string_view token, std::string_view closing) {
  Begin(column).append(token).append(closing);
  return *this;
}

std::string Statement::Sql() const {
  std::string out;
  if (kind_ == Kind::Update) {
    out.reserve(head_.size() + values_.size());
    out.append(head_).append(values_);
    return out;
  }
  // The 12 covers the fixed text: 2 characters for " (" and 10 for ") VALUES (".
  out.reserve(head_.size() + columns_.size() + values_.size() + 12);
  out.append(head_).append(" (").append(columns_).append(") VALUES (").append(values_);
  return out;
}

// The length test spares other texts the lower-casing; blanks around the call make it no match.
bool IsGetDate(std::string_view value) { return value.size() == 9 && text::LCase(value) == "getdate()"; }

void RefuseNul(std::string_view value, std::string_view subject, std::string_view end, std::string_view source) {
  if (value.find('\0') == std::string_view::npos) return;
  throw Error(err::kInvalidCall,
              std::string(subject) + " holds a NUL character, which cannot be stored" + std::string(end),
              std::string(source));
}

void CheckWidth(std::string_view operation, std::string_view argument, std::string_view value, size_t width,
                std::string_view source) {
  const size_t length = text::Length(value);
  if (length <= width) return;
  throw Error(err::kInvalidCall,
              std::string(operation) + ": " + std::string(argument) + " is " + std::to_string(length) +
                  " characters long; its column holds at most " + std::to_string(width),
              std::string(source));
}

void CheckText(const Limit& limit, std::string_view value) {
  // Searching here first avoids building the subject string for the usual value without a NUL.
  if (value.find('\0') != std::string_view::npos)
    RefuseNul(value, std::string(limit.operation) + ": " + std::string(limit.argument), {}, limit.source);
  if (limit.width != 0) CheckWidth(limit.operation, limit.argument, value, limit.width, limit.source);
}

void CheckDateText(std::string_view operation, std::string_view argument, const std::string& value) {
  if (value.empty() || IsGetDate(value)) return;
  try {
    // The result is ignored; only whether the query throws matters.
    GetSingleValue("SELECT convert(datetime, '" + SqlQuote(value) + "')");
  } catch (const Error& e) {
    throw Error(e.number(), std::string(operation) + ": " + std::string(argument) + ": " + e.description(), e.source());
  }
}

std::string WholeNumberList(std::string_view list, const std::function<void(std::string_view element)>& refuse) {
  std::string out;
  for (const std::string& element : text::Split(list, ",")) {
    const std::string_view e = text::Trim(element);
    int32_t n = 0;
    const char* first = e.data();
    const char* last = e.data() + e.size();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is skipped.
    if (!e.empty() && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, n);
    // Catches trailing text such as "12x" and overflow such as 2147483648. refuse must throw,
    // since after a return n would still be appended.
    if (e.empty() || ec != std::errc() || end != last) refuse(e);
    if (!out.empty()) out += ',';
    // Writing the parsed number normalises the element: "007, +12" becomes "7,12".
    out += std::to_string(n);
  }
  return out;
}

}  // namespace quillon::sql
