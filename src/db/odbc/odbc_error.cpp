// Translation of ODBC diagnostic records into quillon::Error.
#include "db/odbc/odbc_error.hpp"

#include "db/connection_string.hpp"

namespace quillon::db::odbc {

// Turns a failed ODBC call into one exception by reading the handle's diagnostic records, joining
// them and masking the secrets. Session::Check lets usable return codes pass and hands the rest to
// Session::Fail, which calls DiagnosticError with the session's secrets and encoding and throws
// the result. The records must be read before the next ODBC call on the same handle, because that
// call replaces them.
std::vector<std::string> PasswordValues(std::string_view cs) {
  std::vector<std::string> out;
  for (const ConnectionAttribute& a : ParseConnectionString(cs).attributes)
    if (IsSecretKey(a.key) && !a.value.empty()) out.push_back(a.value);
  return out;
}

std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets) {
  return MaskSecretsInText(text, secrets);
}

Error DiagnosticError(const Api& api, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation,
                      const std::vector<std::string>& secrets, std::string* sqlState, Encoding encoding) {
  std::string description, first;
  if (handle != nullptr) {
    // Record numbers start at 1. The cap of 20 ends the loop even for a driver that never answers
    // SQL_NO_DATA.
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
        // The driver reports the full message length even when it cut the text to fit, so a length
        // of 3000 gives 2047 bytes here, and a negative one gives none.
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
      if (first.empty()) first = st;
      if (!description.empty()) description += "; ";
      description += "[" + st + "] " + msg;
    }
  }
  // A record that was read adds at least its brackets, so an empty description means that there
  // was none.
  if (description.empty()) {
    first = "HY000";
    description = "[HY000] " + std::string(operation) + " failed without a diagnostic record";
  }
  if (sqlState) *sqlState = first;
  return Error(err::kDatabase, MaskSecrets(description, secrets), kSource);
}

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
  // A prefix test: 08S01 matches, 42S02 does not. The flag has to be set before the throw.
  if (state.rfind("08", 0) == 0) broken = true;
  throw e;
}

}  // namespace quillon::db::odbc
