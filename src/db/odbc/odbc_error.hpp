// Private header: the one translation of ODBC diagnostics into quillon::Error, and the
// per-connection session state that every handle of a connection shares.
//
// Errors carry err::kDatabase, the description "[SQLSTATE] message" for each diagnostic
// record (joined by "; ") and the source "quillon.db.odbc". Password values of the connection
// string are masked in every text, should a driver ever echo them (see MaskSecrets).
#pragma once

#include "db/odbc/odbc_api.hpp"

#include <quillon/quillon.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillon::db::odbc {

inline constexpr const char* kSource = "quillon.db.odbc";

// Values of the secret keys ("pwd", "password" and the like, db::IsSecretKey) of a
// connection string, as the driver reads them (braces removed, "}}" read as "}").
std::vector<std::string> PasswordValues(std::string_view connectionString);

// Masks the secrets in a driver message: where they stand as the value of a secret key
// ("PWD=...") and, when at least db::kMinMaskedSecretLength bytes long, as whole words
// anywhere (db::MaskSecretsInText). Other text is left as it is.
std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets);

// Builds the error from the diagnostic records of a handle. `operation` names the call for
// the case that the driver left no record. `sqlState` receives the first record's state. The
// records are read through the entry point of the driver's encoding (the W one while it is
// not known yet).
Error DiagnosticError(const Api& api, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation,
                      const std::vector<std::string>& secrets, std::string* sqlState = nullptr,
                      Encoding encoding = Encoding::Wide);

// An error of the backend itself (not of the driver).
Error BackendError(std::string_view sqlState, std::string_view message);

// Shared by a connection and the results and commands made from it.
struct Session {
  const Api* api = nullptr;
  std::vector<std::string> secrets;
  bool broken = false;                    // a connection-level failure (SQLSTATE class 08) was seen
  Encoding encoding = Encoding::Unknown;  // of the connected driver

  // Throws the error of a failed call; does nothing for success, success with information
  // and no-data. Connection failures mark the session broken.
  void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation);
  [[noreturn]] void Fail(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view operation);
};

}  // namespace quillon::db::odbc
