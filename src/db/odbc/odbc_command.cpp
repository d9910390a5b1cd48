// Stored-procedure calls through the ODBC call escape.
#include "db/odbc/odbc_command.hpp"

#include "db/odbc/odbc_result.hpp"

#include <algorithm>
#include <cctype>

namespace quillon::db::odbc {

namespace {

// Runs a stored procedure and hands its return value back to the caller's parameter list.
// RunProcedure first has CallText check the name and build the statement text, then Bind gives the
// driver addresses inside the slots, one per parameter. The text and the binding depend on the
// same parameter order, since markers are matched by position alone. ReadOutputs may look at the
// slots only after the call's results are consumed. Null, empty and missing inputs alike are bound
// as SQL NULL.
bool IsNone(const Variant& v) { return v.IsNull() || v.IsEmpty() || v.IsMissing(); }

// The name is pasted into the SQL text, because a parameter marker cannot stand for it, so this
// check keeps it from ending or extending the call escape. "dbo.[My Proc]" passes; "My Proc" fails
// on the space outside brackets, and "[a]]b]" on the second closing bracket.
bool ValidProcedureName(const std::string& name) {
  if (name.empty() || name.size() > 400) return false;
  bool bracket = false;
  for (char ch : name) {
    // std::isalnum is undefined for negative values, which a plain char above 0x7F can have.
    unsigned char c = static_cast<unsigned char>(ch);
    if (bracket) {
      if (c == ']')
        bracket = false;
      else if (c < 0x20 || c == '{' || c == '}' || c == '[')
        return false;
    } else if (c == '[') {
      bracket = true;
    } else if (!(std::isalnum(c) || c == '_' || c == '.' || c == '#' || c == '@' || c == '$')) {
      return false;
    }
  }
  return !bracket;
}

}  // namespace

std::string CallText(const std::string& name, const std::vector<Parameter>& params) {
  if (!ValidProcedureName(name)) throw Error(err::kInvalidCall, "Invalid stored procedure name", kSource);
  bool returns = !params.empty() && params.front().direction == ParamDirection::ReturnValue;
  // With a leading return value the scan starts at index 1, so a second one is refused as well.
  for (size_t i = returns ? 1 : 0; i < params.size(); ++i)
    if (params[i].direction == ParamDirection::ReturnValue)
      throw Error(err::kInvalidCall, "The return value must be the first parameter of a stored procedure call",
                  kSource);
  std::string sql = returns ? "{? = call " : "{call ";
  sql += name;
  size_t inputs = params.size() - (returns ? 1 : 0);
  // Without inputs the parentheses are left out: a lone return value gives "{? = call name}".
  if (inputs > 0) {
    sql += '(';
    for (size_t i = 0; i < inputs; ++i) sql += i ? ", ?" : "?";
    sql += ')';
  }
  sql += '}';
  return sql;
}

void ParameterBuffers::Bind(Session& s, SQLHSTMT h, const std::vector<Parameter>& params) {
  slots_.assign(params.size(), Slot{});  // sized once: bound addresses stay put
  for (size_t i = 0; i < params.size(); ++i) {
    const Parameter& p = params[i];
    Slot& slot = slots_[i];
    // ODBC counts markers from 1, so a return value at index 0 meets the "? =" marker.
    SQLUSMALLINT pos = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (p.direction == ParamDirection::ReturnValue) {
      slot.indicator = 0;
      rc = s.api->BindParameter(h, pos, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &slot.integer, 0,
                                &slot.indicator);
    } else if (p.direction != ParamDirection::Input) {
      throw Error(err::kInvalidCall, "Unsupported parameter direction for " + p.name, kSource);
    } else if (p.type == ParamType::Integer) {
      if (IsNone(p.value))
        slot.indicator = SQL_NULL_DATA;
      else
        slot.integer = p.value.ToLong();
      rc = s.api->BindParameter(h, pos, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &slot.integer, 0,
                                &slot.indicator);
    } else if (p.type == ParamType::Boolean) {
      if (IsNone(p.value))
        slot.indicator = SQL_NULL_DATA;
      else
        slot.bit = p.value.ToBool() ? 1 : 0;
      rc = s.api->BindParameter(h, pos, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &slot.bit, 0, &slot.indicator);
    } else if (p.type == ParamType::VarChar && s.encoding != Encoding::Wide) {
      if (IsNone(p.value))
        slot.indicator = SQL_NULL_DATA;
      else
        slot.narrow = p.value.ToString();
      if (s.encoding == Encoding::Unknown &&
          std::any_of(slot.narrow.begin(), slot.narrow.end(), [](char c) { return c & 0x80; }))
        throw Error(err::kDatabase, "The driver's character set is not known; the text of " + p.name + " was not sent.",
                    kSource);
      // The length is taken before the terminator is added, so the NUL is not sent as part of the
      // text.
      if (slot.indicator != SQL_NULL_DATA) slot.indicator = static_cast<SQLLEN>(slot.narrow.size());
      // A declared size of 10 with 300 bytes of text gives 300; an undeclared size gives at least
      // 255.
      SQLULEN size = std::max<SQLULEN>(static_cast<SQLULEN>(p.size > 0 ? p.size : 255), slot.narrow.size());
      slot.narrow.push_back('\0');
      rc = s.api->BindParameter(h, pos, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0, slot.narrow.data(),
                                static_cast<SQLLEN>(slot.narrow.size()), &slot.indicator);
    } else if (p.type == ParamType::VarChar) {
      if (IsNone(p.value))
        slot.indicator = SQL_NULL_DATA;
      else
        slot.text = WidenExact(p.value.ToString(), "The text of " + p.name);
      // The terminator goes in before data() is taken, as growing the string may move it. It also
      // keeps size() - 1 at 0 for a NULL.
      slot.text.push_back(0);
      if (slot.indicator != SQL_NULL_DATA)
        slot.indicator = static_cast<SQLLEN>((slot.text.size() - 1) * sizeof(SQLWCHAR));
      // The declared size never cuts a longer text short; the procedure's own declaration decides.
      SQLULEN size = static_cast<SQLULEN>(p.size > 0 ? p.size : 255);
      size = std::max<SQLULEN>(size, slot.text.size() - 1);
      // Column size counts UTF-16 units, but buffer length and indicator count bytes: "hello" has
      // an indicator of 10 and a buffer of 12.
      rc = s.api->BindParameter(h, pos, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0, slot.text.data(),
                                static_cast<SQLLEN>(slot.text.size() * sizeof(SQLWCHAR)), &slot.indicator);
    } else {
      throw Error(err::kInvalidCall, "Unsupported parameter type for " + p.name, kSource);
    }
    s.Check(rc, SQL_HANDLE_STMT, h, "SQLBindParameter");
  }
}

void ParameterBuffers::ReadOutputs(std::vector<Parameter>& params) const {
  for (size_t i = 0; i < params.size() && i < slots_.size(); ++i) {
    // Inputs keep the caller's values.
    if (params[i].direction != ParamDirection::ReturnValue) continue;
    params[i].value = slots_[i].indicator == SQL_NULL_DATA ? Variant::Null() : Variant(slots_[i].integer);
  }
}

std::unique_ptr<Result> RunProcedure(const std::shared_ptr<Session>& session, std::unique_ptr<Statement> stmt,
                                     const std::string& name, std::vector<Parameter>& params, bool wantResult) {
  std::string sql = CallText(name, params);
  // The driver holds pointers into this local object, so the return value must have arrived before
  // the function ends.
  ParameterBuffers buffers;
  SQLHSTMT h = stmt->get();
  buffers.Bind(*session, h, params);
  SQLRETURN rc = ExecDirect(*session, h, sql);
  std::unique_ptr<Result> result;
  if (wantResult) {
    // The raw handle h stays valid when stmt is moved below, as only its ownership changes hands.
    SQLSMALLINT cols = FirstRowSet(*session, h, rc);
    // A static cursor reads every row and then consumes the rest of the call's results.
    auto state = std::make_shared<CursorState>(session, std::move(stmt), cols, true);
    result = std::make_unique<OdbcResult>(std::move(state));
  } else {
    session->Check(rc, SQL_HANDLE_STMT, h, "SQLExecDirect");
    DrainResults(*session, h);
    // Freeing the statement leaves the return value readable, because it lies in buffers.
    stmt.reset();
  }
  // Reached only when nothing above threw, so a failed call leaves params unchanged.
  buffers.ReadOutputs(params);
  return result;
}

}  // namespace quillon::db::odbc
