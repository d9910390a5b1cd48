/*
 * Turns the arguments of a procedure call into SQL literals and runs statements for the
 * procedures. Int, Bit and Text all fetch their argument through Value, so they share its lookup
 * rules and its error, and they give the bare word NULL for a null, empty or missing value. Their
 * results are ready to be joined into statement text, which Select, InsertReturningIdentity and
 * Exists pass to the connection.
 */
#include "core/db/procedures/procedure_support.hpp"

#include "core/text.hpp"

namespace quillon::db::procedures {
namespace {

std::string_view BareName(std::string_view name) {
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return name;
}

bool IsNullish(const Variant& v) { return v.IsNull() || v.IsEmpty() || v.IsMissing(); }

}  // namespace

// A name match wins over position, with letter case and one leading '@' ignored on both sides. The
// result refers to the stored parameter, not a copy.
const Variant& Arguments::Value(std::string_view name, size_t position) const {
  for (const Parameter& p : params_) {
    if (p.direction != ParamDirection::ReturnValue && text::IEquals(BareName(p.name), BareName(name))) return p.value;
  }
  // No parameter of that name: bind by position, as a server does when the client sends the
  // arguments in order without names.
  size_t index = 0;
  for (const Parameter& p : params_) {
    if (p.direction == ParamDirection::ReturnValue) continue;
    // Positions count from zero without the return value: for (return value, @a, @b), position 1
    // is @b.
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
  // Measured before quoting, so doubled apostrophes do not count towards maxLength.
  if (text::Length(value) > maxLength)
    throw Error(err::kDatabase,
                "String or binary data would be truncated: the value of parameter '@" + std::string(BareName(name)) +
                    "' of procedure '" + std::string(procedure_) + "' is longer than " + std::to_string(maxLength) +
                    " characters.",
                "quillon.db.sqlite");
  return Quote(value);
}

// Does nothing when the call declared no return value.
void Arguments::SetReturnValue(int32_t value) {
  for (Parameter& p : params_) {
    if (p.direction == ParamDirection::ReturnValue) p.value = Variant(value);
  }
}

// Doubling keeps an apostrophe from ending the literal: O'Brien becomes 'O''Brien'.
std::string Quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char ch : value) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::unique_ptr<Result> Select(Connection& c, const std::string& sql, bool wantResult) {
  // Without a wanted result the query is not run at all.
  if (!wantResult) return nullptr;
  return c.Execute(sql);
}

int32_t InsertReturningIdentity(Connection& c, const std::string& insertSql) {
  // One batch, because SCOPE_IDENTITY sees only inserts of its own scope; NOCOUNT suppresses the
  // insert's row-count message.
  auto r = c.Execute("SET NOCOUNT ON\r\n" + insertSql + "\r\nSELECT SCOPE_IDENTITY() AS id");
  if (!r || r->Eof()) throw Error(err::kDatabase, "The insert produced no identity.", "quillon.db.sqlite");
  Variant id = r->Field(0);
  r->Close();
  // SCOPE_IDENTITY still yields a row, holding NULL, when no identity was generated, so the Eof
  // test cannot catch this.
  if (id.IsNull()) throw Error(err::kDatabase, "The insert produced no identity.", "quillon.db.sqlite");
  return id.ToLong();
}

bool Exists(Connection& c, const std::string& countSql) {
  auto r = c.Execute(countSql);
  // The count must be the first column; no result or no row means false.
  bool found = r && !r->Eof() && r->Field(0).ToLong() > 0;
  if (r) r->Close();
  return found;
}

}  // namespace quillon::db::procedures
