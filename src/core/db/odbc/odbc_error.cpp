// Translation of ODBC diagnostic records into quillon::Error.
#include "core/db/odbc/odbc_error.hpp"

#include "core/text.hpp"

namespace quillon::db::odbc {

// Turns ODBC diagnostic records into errors and keeps passwords out of their text. The password
// values are read from the connection string once and kept in the session as secrets.
// Session::Check lets success and SQL_NO_DATA pass and sends other codes to Fail, which has
// DiagnosticError read the records, notes a lost link and throws. The records must be read before
// another call on the same handle, since ODBC then discards them.
std::vector<std::string> PasswordValues(std::string_view cs) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < cs.size()) {
    size_t eq = cs.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key(text::Trim(cs.substr(i, eq - i)));
    size_t j = eq + 1;
    while (j < cs.size() && cs[j] == ' ') ++j;
    std::string value;
    if (j < cs.size() && cs[j] == '{') {
      // Braced value: runs to the closing brace; "}}" is a literal brace.
      ++j;
      // Without a closing brace the value runs to the end of the string. As an example, {a;b}}c}
      // yields a;b}c.
      while (j < cs.size()) {
        if (cs[j] == '}') {
          if (j + 1 < cs.size() && cs[j + 1] == '}') { value += '}'; j += 2; continue; }
          ++j;
          break;
        }
        value += cs[j++];
      }
      size_t semi = cs.find(';', j);
      i = semi == std::string_view::npos ? cs.size() : semi + 1;
    } else {
      size_t semi = cs.find(';', j);
      size_t end = semi == std::string_view::npos ? cs.size() : semi;
      value = std::string(text::Trim(cs.substr(j, end - j)));
      // May lie one past the end of the string, which the loop condition takes as finished.
      i = end + 1;
    }
    // Each occurrence of the key adds its value, so a repeated password is masked too. Empty
    // values are left out, as an empty search text would match everywhere.
    if ((text::IEquals(key, "pwd") || text::IEquals(key, "password")) && !value.empty()) out.push_back(value);
  }
  return out;
}

std::string MaskSecrets(std::string s, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes behind the three stars; otherwise a password of a single star would be
    // found in its own mask forever.
    for (size_t p = s.find(secret); p != std::string::npos; p = s.find(secret, p + 3)) s.replace(p, secret.size(), "***");
  }
  return s;
}

Error DiagnosticError(const Api& api, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation,
                      const std::vector<std::string>& secrets, std::string* sqlState, Encoding encoding) {
  std::string description, first;
  if (handle != nullptr) {
    // Record numbers start at 1. Reading ends at the first code other than success, or after 20
    // records.
    for (SQLSMALLINT rec = 1; rec <= 20; ++rec) {
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLRETURN rc;
      std::string st, msg;
      if (encoding == Encoding::Narrow) {
        SQLCHAR state[6] = {};
        SQLCHAR message[2048] = {};
        rc = api.GetDiagRec(handleType, handle, rec, state, &native, message,
                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        // The driver reports the full length even when it cut the text, so it is capped: of 3000
        // bytes, the 2047 that fit before the terminator are taken.
        size_t bytes = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), std::size(message) - 1);
        st.assign(reinterpret_cast<const char*>(state), 5);
        msg.assign(reinterpret_cast<const char*>(message), bytes);
      } else {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        rc = api.GetDiagRecW(handleType, handle, rec, state, &native, message,
                             static_cast<SQLSMALLINT>(std::size(message)), &length);
        size_t units = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), std::size(message) - 1);
        st = Narrow(state, 5);
        msg = Narrow(message, units);
      }
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      while (!st.empty() && st.back() == '\0') st.pop_back();
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) msg.pop_back();
      // Keeps the earliest state that is not empty; Fail judges the link by this one alone.
      if (first.empty()) first = st;
      if (!description.empty()) description += "; ";
      description += "[" + st + "] " + msg;
    }
  }
  if (description.empty()) {
    first = "HY000";
    description = "[HY000] " + std::string(operation) + " failed without a diagnostic record";
  }
  if (sqlState) *sqlState = first;
  return Error(err::kDatabase, MaskSecrets(std::move(description), secrets), kSource);
}

// For failures the backend detects itself. The message is not masked, so it must not contain
// connection string text.
Error BackendError(std::string_view sqlState, std::string_view message) {
  return Error(err::kDatabase, "[" + std::string(sqlState) + "] " + std::string(message), kSource);
}

void Session::Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  Fail(handleType, handle, operation);
}

void Session::Fail(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation) {
  std::string state;
  Error e = DiagnosticError(*api, handleType, handle, operation, secrets, &state, encoding);
  // SQLSTATE class 08 means connection trouble. From here on IsAlive returns false and Reusable
  // with it.
  if (state.rfind("08", 0) == 0) broken = true;
  throw e;
}

}  // namespace quillon::db::odbc
