// Private header: a connection of the ODBC backend (SQL Server through unixODBC).
//
// The connection string goes to SQLDriverConnect as given (it must be ASCII); SQL text, text
// parameters, results, column names and diagnostics cross in the encoding of the connected
// driver (UTF-8 to a narrow driver, UTF-16 to a wide one), never through the driver manager's
// conversion. A connection and everything made from it belong to one thread.
//
// BeginExclusive/EndTransaction: on SQL Server autocommit goes off and sp_getapplock takes an
// exclusive lock on the resource owned by the transaction (waiting up to the setting
// odbc_lock_timeout_ms); EndTransaction ends it with SQLEndTran and turns autocommit back on.
// On SQLite (its ODBC driver) they run BEGIN IMMEDIATE and COMMIT/ROLLBACK in autocommit
// mode. Other DBMSs raise err::kNotSupported. Reusable() and Close() roll back a transaction
// left open.
// Close() (and the destructor) ends every result still open on the connection before it
// disconnects; all handles are freed on every path.
#pragma once

#include "db/database.hpp"
#include "db/odbc/odbc_api.hpp"
#include "db/odbc/odbc_error.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quillon::db::odbc {

class CursorState;

class OdbcConnection final : public Connection {
 public:
  // Connects; a connection that cannot be opened raises the driver's error.
  explicit OdbcConnection(const std::string& connectionString, const Api& api = DriverManager());
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  std::unique_ptr<Result> Execute(std::string_view sql, Cursor cursor = Cursor::ForwardOnly) override;
  std::unique_ptr<Result> CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                        bool wantResult) override;
  void Close() override;
  std::string_view Backend() const override { return "odbc"; }
  // Ends the results and any transaction still open on the connection; true while it is alive.
  bool Reusable() override;
  void BeginExclusive(std::string_view resource) override;
  void EndTransaction(bool commit) override;

  // False once closed, after a connection-level failure (SQLSTATE class 08), or when the
  // driver reports the connection dead; a pool drops such connections.
  bool IsAlive() const;

  // Results still holding a statement on this connection.
  size_t OpenStatements() const;

 private:
  std::unique_ptr<Statement> NewStatement();
  // Buffers the rows of open forward-only results so that the connection is free for the
  // next statement (one active statement per connection on SQL Server).
  void DetachCursors();
  void AbandonCursors();
  enum class Dbms { Unasked, SqlServer, Sqlite, Other };
  // SQLGetInfo(SQL_DBMS_NAME), asked once.
  Dbms DbmsKind();

  // Statements: BEGIN IMMEDIATE ... COMMIT; Driver: autocommit off ... SQLEndTran.
  enum class Transaction { None, Statements, Driver };

  std::shared_ptr<Session> session_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::vector<std::weak_ptr<CursorState>> cursors_;
  Dbms dbms_ = Dbms::Unasked;
  std::string dbmsName_;
  Transaction transaction_ = Transaction::None;
};

}  // namespace quillon::db::odbc
