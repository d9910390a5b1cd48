// ODBC connections: connect, run SQL text, call procedures, close.
#include "db/odbc/odbc_connection.hpp"

#include "db/odbc/odbc_command.hpp"
#include "db/odbc/odbc_result.hpp"

#include "core/settings.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace quillon::db::odbc {

namespace {

// Seconds a connection attempt may take: the setting "odbc_login_timeout" (0 leaves the
// driver's own default), 15 when it is not set.
SQLULEN LoginTimeout() { return static_cast<SQLULEN>(settings::GetInt("odbc_login_timeout", 15, 0, 86400, "seconds")); }

// Milliseconds a SQL Server connection waits for an application lock another transaction
// holds: the setting "odbc_lock_timeout_ms", 5000 when it is not set (as the embedded engine's
// busy timeout).
int32_t LockTimeout() {
  return static_cast<int32_t>(settings::GetInt("odbc_lock_timeout_ms", 5000, 0, 86400000, "milliseconds"));
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connectionString, const Api& api)
    : session_(std::make_shared<Session>()) {
  session_->api = &api;
  session_->secrets = PasswordValues(connectionString);
  try {
    if (!SQL_SUCCEEDED(api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      env_ = SQL_NULL_HENV;
      throw BackendError("HY001", "Cannot allocate an ODBC environment");
    }
    session_->Check(api.SetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                    SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
    SQLRETURN rc = api.AllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    if (!SQL_SUCCEEDED(rc)) {
      dbc_ = SQL_NULL_HDBC;
      session_->Fail(SQL_HANDLE_ENV, env_, "SQLAllocHandle");
    }
    if (SQLULEN timeout = LoginTimeout()) {
      // Optional; ODBC passes an integer attribute in its pointer argument.
      auto value = reinterpret_cast<SQLPOINTER>(timeout);  // NOLINT(performance-no-int-to-ptr)
      api.SetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, value, 0);
    }
    // Which encoding the driver speaks is known only once it is loaded, so the connection
    // string must be exact either way: ASCII, without a NUL.
    if (std::any_of(connectionString.begin(), connectionString.end(), [](char c) { return c == '\0' || (c & 0x80); }))
      throw Error(err::kInvalidCall,
                  "The ODBC connection string holds a character beyond ASCII (or a NUL); it cannot reach every "
                  "driver exactly and was not used.",
                  kSource);
    WideString wide = Widen(connectionString);
    if (wide.size() > 32767) throw BackendError("HY090", "The connection string is too long");
    rc = api.DriverConnectW(dbc_, nullptr, wide.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) session_->Fail(SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    connected_ = true;
    session_->encoding = api.DriverEncoding(dbc_, connectionString);
    if (session_->encoding == Encoding::Unknown)
      throw Error(err::kDatabase,
                  "Cannot tell whether the ODBC driver takes narrow or wide text (its library was not found among "
                  "the loaded ones, or it lacks the entry points either way); the connection was closed so that "
                  "no text is converted on the way.",
                  kSource);
  } catch (...) {
    Close();
    throw;
  }
}

OdbcConnection::~OdbcConnection() { Close(); }

void OdbcConnection::AbandonCursors() {
  for (auto& weak : cursors_)
    if (auto c = weak.lock()) c->Abandon();
  cursors_.clear();
}

void OdbcConnection::Close() {
  AbandonCursors();
  // A driver refuses to disconnect inside a transaction; what it did is not kept.
  if (transaction_ != Transaction::None) {
    try {
      EndTransaction(false);
    } catch (const Error&) {
      transaction_ = Transaction::None;
    }
  }
  const Api& api = *session_->api;
  if (connected_) api.Disconnect(dbc_);
  connected_ = false;
  if (dbc_ != SQL_NULL_HDBC) api.FreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
  if (env_ != SQL_NULL_HENV) api.FreeHandle(SQL_HANDLE_ENV, env_);
  env_ = SQL_NULL_HENV;
}

bool OdbcConnection::Reusable() {
  AbandonCursors();
  if (transaction_ != Transaction::None) {
    // A transaction left open is rolled back before the connection serves again.
    try {
      EndTransaction(false);
    } catch (const Error&) {
      return false;
    }
  }
  return IsAlive();
}

bool OdbcConnection::IsAlive() const {
  if (!connected_ || session_->broken) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLRETURN rc = session_->api->GetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  // A driver that cannot tell is taken at its word that nothing failed so far.
  return !SQL_SUCCEEDED(rc) || dead != SQL_CD_TRUE;
}

size_t OdbcConnection::OpenStatements() const {
  return static_cast<size_t>(std::count_if(cursors_.begin(), cursors_.end(), [](const auto& weak) {
    auto c = weak.lock();
    return c && c->HoldsStatement();
  }));
}

std::unique_ptr<Statement> OdbcConnection::NewStatement() {
  if (!connected_) throw Error(err::kObjectClosed, "Operation is not allowed when the object is closed.", kSource);
  DetachCursors();
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLRETURN rc = session_->api->AllocHandle(SQL_HANDLE_STMT, dbc_, &h);
  if (!SQL_SUCCEEDED(rc)) session_->Fail(SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
  return std::make_unique<Statement>(*session_->api, h);
}

void OdbcConnection::DetachCursors() {
  std::vector<std::weak_ptr<CursorState>> live;
  for (auto& weak : cursors_) {
    auto c = weak.lock();
    if (!c || c->Closed()) continue;
    c->Detach();
    live.push_back(c);  // still ended by Close()
  }
  cursors_ = std::move(live);
}

std::unique_ptr<Result> OdbcConnection::Execute(std::string_view sql, Cursor cursor) {
  std::unique_ptr<Statement> stmt = NewStatement();
  CountStatement();
  SQLHSTMT h = stmt->get();
  SQLRETURN rc = ExecDirect(*session_, h, sql);
  SQLSMALLINT cols = FirstRowSet(*session_, h, rc);
  auto state = std::make_shared<CursorState>(session_, std::move(stmt), cols, cursor == Cursor::Static);
  cursors_.push_back(state);
  return std::make_unique<OdbcResult>(std::move(state));
}

std::unique_ptr<Result> OdbcConnection::CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                                      bool wantResult) {
  std::unique_ptr<Statement> stmt = NewStatement();
  CountStatement();
  return RunProcedure(session_, std::move(stmt), name, params, wantResult);
}

OdbcConnection::Dbms OdbcConnection::DbmsKind() {
  if (dbms_ != Dbms::Unasked) return dbms_;
  if (!connected_) throw Error(err::kObjectClosed, "Operation is not allowed when the object is closed.", kSource);
  char name[256] = {};
  SQLSMALLINT length = 0;
  session_->Check(session_->api->GetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length), SQL_HANDLE_DBC, dbc_,
                  "SQLGetInfo");
  dbmsName_.assign(name, std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), sizeof name - 1));
  const std::string upper = text::UCase(dbmsName_);
  dbms_ = upper.find("SQL SERVER") != std::string::npos ? Dbms::SqlServer
          : upper.rfind("SQLITE", 0) == 0               ? Dbms::Sqlite
                                                        : Dbms::Other;
  return dbms_;
}

void OdbcConnection::BeginExclusive(std::string_view resource) {
  if (transaction_ != Transaction::None)
    throw Error(err::kInvalidCall, "A transaction is already open on this connection.", kSource);
  const Dbms dbms = DbmsKind();
  if (dbms == Dbms::Other)
    throw Error(err::kNotSupported,
                "The ODBC backend cannot hold a resource in a transaction on " +
                    (dbmsName_.empty() ? std::string("this database") : dbmsName_) + ".",
                kSource);
  // sp_getapplock takes a name of up to 255 characters; both engines are held to it.
  if (resource.empty() || WidenExact(resource, "The resource name").size() > 255)
    throw Error(err::kInvalidCall, "A resource name must have 1 to 255 characters.", kSource);
  if (dbms == Dbms::Sqlite) {
    // In autocommit mode, so that the driver starts no deferred transaction of its own: one
    // that reads first and then writes deadlocks with another on the upgrade of its lock.
    // The write lock covers the whole database, so the name is not needed.
    Execute("BEGIN IMMEDIATE");
    transaction_ = Transaction::Statements;
    return;
  }
  const Api& api = *session_->api;
  DetachCursors();
  session_->Check(api.SetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
  transaction_ = Transaction::Driver;
  const int32_t timeout = LockTimeout();
  std::vector<Parameter> params{
      {"@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, {}},
      {"@Resource", ParamType::VarChar, ParamDirection::Input, 255, Variant(std::string(resource))},
      {"@LockMode", ParamType::VarChar, ParamDirection::Input, 32, Variant("Exclusive")},
      {"@LockOwner", ParamType::VarChar, ParamDirection::Input, 32, Variant("Transaction")},
      {"@LockTimeout", ParamType::Integer, ParamDirection::Input, 4, Variant(timeout)},
  };
  try {
    CallProcedure("sp_getapplock", params, false);
    const int32_t granted = params[0].value.IsNull() ? -999 : params[0].value.ToLong();
    if (granted < 0) {
      const std::string why = granted == -1   ? "the request timed out after " + std::to_string(timeout) + " ms"
                              : granted == -2 ? "the request was cancelled"
                              : granted == -3 ? "the request was chosen as a deadlock victim"
                                              : "the call was refused";
      throw Error(err::kDatabase,
                  "The lock on \"" + std::string(resource) + "\" was not granted: " + why +
                      " (sp_getapplock returned " + std::to_string(granted) + "); the transaction was rolled back.",
                  kSource);
    }
  } catch (...) {
    try {
      EndTransaction(false);
    } catch (const Error&) {
      // the first failure is the one to report
    }
    throw;
  }
}

void OdbcConnection::EndTransaction(bool commit) {
  if (transaction_ == Transaction::None)
    throw Error(err::kInvalidCall, "No transaction is open on this connection.", kSource);
  // Open results are read to their end first: they belong to the transaction.
  DetachCursors();
  if (transaction_ == Transaction::Statements) {
    try {
      Execute(commit ? "COMMIT" : "ROLLBACK");
    } catch (const Error&) {
      // A COMMIT that failed leaves the transaction open; nothing of it is kept.
      if (commit) {
        try {
          Execute("ROLLBACK");
        } catch (const Error&) {
        }
      }
      transaction_ = Transaction::None;
      throw;
    }
    transaction_ = Transaction::None;
    return;
  }
  const Api& api = *session_->api;
  SQLRETURN rc = api.EndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
  std::optional<Error> failure;
  if (!SQL_SUCCEEDED(rc)) {
    try {
      session_->Fail(SQL_HANDLE_DBC, dbc_, "SQLEndTran");
    } catch (const Error& e) {
      failure = e;
    }
    if (commit) api.EndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  }
  transaction_ = Transaction::None;
  rc = api.SetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (failure) throw *failure;
  session_->Check(rc, SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr");
}

namespace {
const bool kRegistered = [] {
  RegisterBackend("odbc", [](const std::string& cs) -> std::unique_ptr<Connection> {
    return std::make_unique<OdbcConnection>(cs);
  });
  return true;
}();
}  // namespace

}  // namespace quillon::db::odbc
