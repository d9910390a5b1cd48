// ODBC connections: connect, run SQL text, call procedures, close.
#include "core/db/odbc/odbc_connection.hpp"

#include "core/db/odbc/odbc_command.hpp"
#include "core/db/odbc/odbc_result.hpp"

#include "core/settings.hpp"

#include <algorithm>
#include <charconv>

namespace quillon::db::odbc {

namespace {

// Seconds a connection attempt may take: the setting "odbc_login_timeout" (0 leaves the
// driver's own default), 15 when it is not set.
SQLULEN LoginTimeout() {
  std::string value = settings::Get("odbc_login_timeout", "15");
  unsigned long seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars stops at the first character that is not a digit: "soon" or an empty text sets ec,
  // while "3s" leaves end short of the text's end.
  if (ec != std::errc() || end != value.data() + value.size() || seconds > 86400)
    throw Error(err::kInvalidCall, "The setting odbc_login_timeout must be a whole number of seconds (0 to 86400)",
                kSource);
  return seconds;
}

}  // namespace

OdbcConnection::OdbcConnection(const std::string& connectionString, const Api& api)
    : session_(std::make_shared<Session>()) {
  session_->api = &api;
  // Filled before the first driver call, so that an error raised while connecting can already be
  // masked.
  session_->secrets = PasswordValues(connectionString);
  try {
    if (!SQL_SUCCEEDED(api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      // Nulled so that Close does not free a handle that was never handed out. Without an
      // environment there is also no handle to read diagnostics from.
      env_ = SQL_NULL_HENV;
      throw BackendError("HY001", "Cannot allocate an ODBC environment");
    }
    // ODBC wants the version declared before a connection handle is allocated from the
    // environment.
    session_->Check(api.SetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                    SQL_HANDLE_ENV, env_, "SQLSetEnvAttr");
    SQLRETURN rc = api.AllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    if (!SQL_SUCCEEDED(rc)) {
      dbc_ = SQL_NULL_HDBC;
      // The diagnostics of a failed allocation sit on the parent handle, here the environment.
      session_->Fail(SQL_HANDLE_ENV, env_, "SQLAllocHandle");
    }
    // Has to precede the connect call to take effect. LoginTimeout can throw, and the catch below
    // then frees both handles.
    if (SQLULEN timeout = LoginTimeout())
      api.SetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);  // optional
    WideString wide = Widen(connectionString);
    // Counted in UTF-16 units; 32767 is the largest SQLSMALLINT, the type in which the call takes
    // lengths.
    if (wide.size() > 32767) throw BackendError("HY090", "The connection string is too long");
    // Null-terminated: a driver manager converting for an ANSI driver miscounts explicit
    // lengths of non-ASCII text.
    rc = api.DriverConnectW(dbc_, nullptr, wide.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) session_->Fail(SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    connected_ = true;
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handles obtained so far are
    // released here. The error text was already built while they were still valid.
    Close();
    throw;
  }
}

OdbcConnection::~OdbcConnection() { Close(); }

// Works from the inside out: cursors first, since their statements live on this connection, then
// the link, the connection handle and the environment. Handles are nulled and the flag cleared on
// the way, so a second call, such as the destructor's, frees nothing twice.
void OdbcConnection::Close() {
  for (auto& weak : cursors_)
    if (auto c = weak.lock()) c->Abandon();
  cursors_.clear();
  const Api& api = *session_->api;
  if (connected_) api.Disconnect(dbc_);
  connected_ = false;
  if (dbc_ != SQL_NULL_HDBC) api.FreeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
  if (env_ != SQL_NULL_HENV) api.FreeHandle(SQL_HANDLE_ENV, env_);
  env_ = SQL_NULL_HENV;
}

// More than a query: it abandons the live cursors first, so a result left over from one user
// cannot hold on to the connection when the next one gets it.
bool OdbcConnection::Reusable() {
  for (auto& weak : cursors_)
    if (auto c = weak.lock()) c->Abandon();
  cursors_.clear();
  return IsAlive();
}

bool OdbcConnection::IsAlive() const {
  // Session::Fail sets broken, so a loss already noticed is answered without asking the driver.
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

// Execute and CallProcedure both begin here, so a closed connection is refused and earlier cursors
// are detached before new SQL is sent.
std::unique_ptr<Statement> OdbcConnection::NewStatement() {
  if (!connected_) throw Error(3704, "Operation is not allowed when the object is closed.", kSource);
  DetachCursors();
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLRETURN rc = session_->api->AllocHandle(SQL_HANDLE_STMT, dbc_, &h);
  if (!SQL_SUCCEEDED(rc)) session_->Fail(SQL_HANDLE_DBC, dbc_, "SQLAllocHandle");
  return std::make_unique<Statement>(*session_->api, h);
}

// Rebuilds the list without expired or closed cursors. It is replaced only at the end, so if
// Detach throws, Close can still reach each cursor.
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
  WideString wide = Widen(sql);
  SQLHSTMT h = stmt->get();
  // The code is not checked here but passed to FirstRowSet, because SQL_NO_DATA is no failure for
  // a batch. If that throws, stmt frees the statement.
  SQLRETURN rc = session_->api->ExecDirectW(h, wide.data(), SQL_NTS);
  SQLSMALLINT cols = FirstRowSet(*session_, h, rc);
  auto state = std::make_shared<CursorState>(session_, std::move(stmt), cols, cursor == Cursor::Static);
  // The list holds a weak reference; the result owns the state, and Close can still reach it while
  // it lives.
  cursors_.push_back(state);
  return std::make_unique<OdbcResult>(std::move(state));
}

std::unique_ptr<Result> OdbcConnection::CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                                      bool wantResult) {
  std::unique_ptr<Statement> stmt = NewStatement();
  CountStatement();
  return RunProcedure(session_, std::move(stmt), name, params, wantResult);
}

namespace {
// Initialising this constant registers the backend at program start, without a call from
// elsewhere.
const bool kRegistered = [] {
  RegisterBackend("odbc", [](const std::string& cs) -> std::unique_ptr<Connection> {
    return std::make_unique<OdbcConnection>(cs);
  });
  return true;
}();
}  // namespace

}  // namespace quillon::db::odbc
