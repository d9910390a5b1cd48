/*
 * Turns a procedure's parameters into SQL literals and runs the statements built from them.
 * Arguments finds a value and renders it as a number, a quoted text or NULL; the procedure joins
 * these into its SQL and hands the finished text to Select, InsertReturningIdentity or Exists,
 * which run it on the caller's connection. Arguments keeps a reference to the caller's parameter
 * list and a view of the procedure's name, so both must outlive it. A return value set through it
 * therefore lands directly in the caller's list.
 */
#include "reports/procedure_support.hpp"

#include "core/text.hpp"

namespace quillon::db::procedures {
namespace {

// Removes one "@" at most, and returns a view into the argument, not a copy.
std::string_view BareName(std::string_view name) {
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return name;
}

bool IsNullish(const Variant& v) { return v.IsNull() || v.IsEmpty() || v.IsMissing(); }

// A result whose marked columns read a null as the empty text.
class NullAsEmptyText final : public Result {
 public:
  // The columns are matched once here, so reading a field costs only a flag test, and `names` is
  // not needed after construction. A name that matches no column is ignored.
  NullAsEmptyText(std::unique_ptr<Result> inner, std::initializer_list<std::string_view> names)
      : inner_(std::move(inner)), text_(static_cast<size_t>(inner_->FieldCount()), false) {
    for (int i = 0; i < inner_->FieldCount(); ++i)
      for (std::string_view name : names)
        if (text::IEquals(inner_->FieldName(i), name)) text_[static_cast<size_t>(i)] = true;
  }
  bool Eof() const override { return inner_->Eof(); }
  void MoveNext() override { inner_->MoveNext(); }
  int FieldCount() const override { return inner_->FieldCount(); }
  std::string FieldName(int index) const override { return inner_->FieldName(index); }
  // Only a null in a marked column changes; other values pass through with the type the inner
  // result gave them.
  Variant Field(int index) const override {
    Variant v = inner_->Field(index);
    if (v.IsNull() && text_[static_cast<size_t>(index)]) return Variant(std::string());
    return v;
  }
  int64_t RowCount() const override { return inner_->RowCount(); }
  void Close() override { inner_->Close(); }

 private:
  // Must stay declared before text_: members are initialized in this order, and text_ takes its
  // size from inner_.
  std::unique_ptr<Result> inner_;
  std::vector<bool> text_;
};

}  // namespace

// A match by name wins over the position, wherever the parameter stands. The reference points into
// the caller's vector and is valid only until that vector changes.
const Variant& Arguments::Value(std::string_view name, size_t position) const {
  for (const Parameter& p : params_) {
    if (p.direction != ParamDirection::ReturnValue && text::IEquals(BareName(p.name), BareName(name))) return p.value;
  }
  // No parameter of that name: bind by position, as a server does when the client sends the
  // arguments in order without names.
  size_t index = 0;
  for (const Parameter& p : params_) {
    // A return-value parameter uses up no position: in the list return value, @a, @b, position 1
    // is @b.
    if (p.direction == ParamDirection::ReturnValue) continue;
    if (index++ == position) return p.value;
  }
  throw Error(err::kDatabase,
              "Procedure or function '" + std::string(procedure_) + "' expects parameter '@" +
                  std::string(BareName(name)) + "', which was not supplied.",
              "quillon.db.sqlite");
}

std::string Arguments::Int(std::string_view name, size_t position) const {
  const Variant& v = Value(name, position);
  if (IsNullish(v)) return "NULL";
  // Going through a number means that only digits and a minus sign can reach the SQL, even if the
  // argument was a text.
  return std::to_string(v.ToLong());
}

std::string Arguments::Bit(std::string_view name, size_t position) const {
  const Variant& v = Value(name, position);
  if (IsNullish(v)) return "NULL";
  return v.ToBool() ? "1" : "0";
}

std::string Arguments::Text(std::string_view name, size_t position, size_t maxLength) const {
  const Variant& v = Value(name, position);
  if (IsNullish(v)) return "NULL";
  // A longer text would not fit the column behind the parameter: refuse it rather than store
  // a cut value (a cut could also split a doubled apostrophe).
  std::string value = v.ToString();
  // Measured before quoting, so doubled apostrophes do not count towards the limit; a value of
  // exactly maxLength passes.
  if (text::Length(value) > maxLength)
    throw Error(err::kDatabase,
                "String or binary data would be truncated: the value of parameter '@" + std::string(BareName(name)) +
                    "' of procedure '" + std::string(procedure_) + "' is longer than " + std::to_string(maxLength) +
                    " characters.",
                "quillon.db.sqlite");
  return Quote(value);
}

// Does nothing when the list has no return-value parameter.
void Arguments::SetReturnValue(int32_t value) {
  for (Parameter& p : params_) {
    if (p.direction == ParamDirection::ReturnValue) p.value = Variant(value);
  }
}

std::string Quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  // O'Brien becomes 'O''Brien'. Working byte by byte is sound for UTF-8, where an apostrophe byte
  // never occurs inside a longer sequence.
  for (char ch : value) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::unique_ptr<Result> Select(Connection& c, const std::string& sql, bool wantResult,
                               std::initializer_list<std::string_view> textColumns) {
  // The query is not run at all in this case, so `sql` must not carry a change the caller relies
  // on.
  if (!wantResult) return nullptr;
  std::unique_ptr<Result> r = c.Execute(sql);
  if (textColumns.size() == 0) return r;
  return std::make_unique<NullAsEmptyText>(std::move(r), textColumns);
}

int32_t InsertReturningIdentity(Connection& c, const std::string& insertSql) {
  // NOCOUNT suppresses the insert's row count, which could otherwise arrive ahead of the SELECT's
  // result. SCOPE_IDENTITY is limited to the current scope, so an identity produced by a trigger
  // is not picked up.
  auto r = c.Execute("SET NOCOUNT ON\r\n" + insertSql + "\r\nSELECT SCOPE_IDENTITY() AS id");
  if (!r || r->Eof()) throw Error(err::kDatabase, "The insert produced no identity.", "quillon.db.sqlite");
  Variant id = r->Field(0);
  r->Close();
  // SCOPE_IDENTITY is null when no identity was produced in the scope, so a row alone does not
  // prove success.
  if (id.IsNull()) throw Error(err::kDatabase, "The insert produced no identity.", "quillon.db.sqlite");
  return id.ToLong();
}

// Expects a query whose first column is a number, such as a count(*). A count of 0, no row and no
// result all read as false.
bool Exists(Connection& c, const std::string& countSql) {
  auto r = c.Execute(countSql);
  bool found = r && !r->Eof() && r->Field(0).ToLong() > 0;
  if (r) r->Close();
  return found;
}

}  // namespace quillon::db::procedures
