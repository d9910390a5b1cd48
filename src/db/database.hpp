// Private header: the database interface every subsystem uses, and the backend registry.
//
// Open() chooses the backend by RouteConnectionString (db/connection_string.hpp):
// "Driver=" or "DSN=" goes to ODBC, a SQL Server OLE DB provider string to ODBC rewritten for
// the "SQL Server" driver, "Data Source=<path>" alone to the embedded SQLite database, which
// must exist (sqlite::CreateDatabase, db/sqlite/sqlite_files.hpp, makes one). Open()
// hands out a connection from the calling thread's pool (keyed by connection string);
// Close() (or destroying the handle) ends any result still open on it and gives it
// back. Connections, results and commands belong to the thread that opened them.
//
// Every failure is a quillon::Error with number err::kDatabase (err::kNotSupported for a SQL
// construct the embedded engine cannot run), the driver's own message in the description
// and "quillon.db.<backend>" as the source. No error text holds a password or the full
// connection string.
#pragma once

#include <quillon/quillon.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::db {

enum class Cursor { ForwardOnly, Static };

// Parameter type codes and directions of stored-procedure commands.
enum class ParamType : int32_t { Integer = 3, VarChar = 200, Boolean = 11 };
enum class ParamDirection : int32_t { Input = 1, ReturnValue = 4 };

struct Parameter {
  std::string name;  // "@theReportRef", "@RETURN_VALUE", ...
  ParamType type = ParamType::VarChar;
  ParamDirection direction = ParamDirection::Input;
  int32_t size = 0;
  Variant value;  // input value; after execution the return value for ReturnValue
};

// A result: forward-only and read-only, or static with a row count.
class Result {
 public:
  virtual ~Result() = default;
  virtual bool Eof() const = 0;
  virtual void MoveNext() = 0;
  virtual int FieldCount() const = 0;
  virtual std::string FieldName(int index) const = 0;
  // Value of a column of the current row: Null, Long/Double, String, Date or Boolean.
  // Raises 9 for a position out of range and 3265 for an unknown name (letter case ignored).
  virtual Variant Field(int index) const = 0;
  Variant Field(std::string_view name) const;
  // Static cursor: number of rows; forward-only: -1.
  virtual int64_t RowCount() const = 0;
  virtual void Close() = 0;
  // Moves to the result set of the next statement of the batch that returns rows, discarding the rest of this one;
  // false when there is none.
  virtual bool NextResultSet() { return false; }
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Runs SQL text (possibly several statements separated by CR LF); the result is that of the
  // first statement returning rows, or an empty result (Eof) when none does.
  virtual std::unique_ptr<Result> Execute(std::string_view sql, Cursor cursor = Cursor::ForwardOnly) = 0;
  // Calls a stored procedure with its parameters in order. Return-value parameters receive
  // their value after the call; when `wantResult`, the procedure's first result set is returned.
  virtual std::unique_ptr<Result> CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                                bool wantResult) = 0;
  virtual void Close() = 0;
  virtual std::string_view Backend() const = 0;  // "sqlite" or "odbc"
  // Called by the pool when a handle is given back: end whatever is still open on the
  // connection (results, transactions) and say whether it can serve again. A connection that
  // lost its link or hit a fatal driver error answers false and is dropped instead.
  virtual bool Reusable() { return true; }
  // Asked by the pool before an idle connection serves again: whether it still reaches the
  // database its connection string names (the embedded engine: the file now at its path, not
  // one since replaced or removed). A connection that answers false is closed and a new one
  // opened.
  virtual bool StillCurrent() { return true; }
  // Begins a transaction that holds `resource` (a name such as "individual_loc:42") against
  // every other connection that asks for the same resource, until EndTransaction. Statements
  // run on this connection meanwhile belong to the transaction. The embedded engine takes the
  // database's write lock (BEGIN IMMEDIATE); a SQL Server connection takes an exclusive
  // application lock owned by the transaction. Backends that cannot raise err::kNotSupported.
  virtual void BeginExclusive(std::string_view resource);
  // Ends the transaction BeginExclusive began: commits it, or rolls it back.
  virtual void EndTransaction(bool commit);
  // Whether the database lets one writer in at a time (the embedded engine: one write lock
  // per file), so that writes of several threads gain from sharing a transaction.
  virtual bool OneWriterAtATime() const { return false; }
};

// A stored-procedure command as the report classes build it.
class Command {
 public:
  explicit Command(std::string procedure) : procedure_(std::move(procedure)) {}
  Command& Append(std::string name, ParamType type, ParamDirection direction, int32_t size, Variant value = {});
  void Execute(Connection& c) { c.CallProcedure(procedure_, params_, false); }
  std::unique_ptr<Result> ExecuteWithResult(Connection& c) { return c.CallProcedure(procedure_, params_, true); }
  // Value of a parameter after execution, by name (letter case ignored); raises 3265 if absent.
  const Variant& Value(std::string_view name) const;
  std::vector<Parameter>& Parameters() { return params_; }

 private:
  std::string procedure_;
  std::vector<Parameter> params_;
};

// Opens (or takes from the thread's pool) a connection for the connection string.
std::unique_ptr<Connection> Open(const std::string& connectionString);

// A connection of the backend the string routes to, outside every pool: its owner closes it
// and may hand it from thread to thread, used by one at a time. Its Execute does not refuse
// SQL text holding a NUL, as Open's handles do: its owner calls RefuseNulInSql.
std::unique_ptr<Connection> OpenUnpooled(const std::string& connectionString);
// Raises error 3000 for SQL text holding a NUL character, which both engines would cut short.
void RefuseNulInSql(std::string_view sql);
// Closes a connection, ignoring what closing it raises (it is being given up).
void CloseQuietly(Connection& c);

// Drops the calling thread's pooled connections (tests, thread exit).
void ClearThreadPool();

// The statements of one read-only call (a merge, a search) on the calling thread, each run
// through its own Open and Close. While the sequence lasts, an idle connection the pool found
// still current (Connection::StillCurrent) once in it is handed out again without asking, so
// that a file replaced during the call is followed from the next call on. A sequence begun
// while another lives on the thread joins it. Nothing else of the pool changes.
class CallSequence {
 public:
  CallSequence();
  ~CallSequence();
  CallSequence(const CallSequence&) = delete;
  CallSequence& operator=(const CallSequence&) = delete;
};

// Most idle connections a thread's pool keeps, over all connection strings together; the one
// used longest ago is closed to make room.
inline constexpr int kMaxIdlePerThread = 8;

// One transaction on the calling thread that holds `resource` (Connection::BeginExclusive)
// for a sequence of statements. While the scope lives, every db::Open of the same connection
// string on this thread hands out a handle to the scope's connection, so the data helpers'
// "open and close" all run inside the transaction. A scope opened while another one for the
// same string is alive on the thread joins it: no second transaction or lock is taken, and
// the outer scope's end ends the transaction.
//
// The end commits, on a normal return and when an exception leaves the scope alike:
// statements already run stay run, as without the scope. A commit that fails is rolled back;
// on a normal return its error is raised, while an exception is leaving it is logged. A
// backend that cannot hold a transaction (err::kNotSupported) runs the sequence unheld, one
// statement at a time as before, and says so in the log once per backend.
//
// A scope taken only on some paths is made empty and begun later (Begin), never kept in a
// std::optional or other holder: their destructors may not throw, so a failed commit there
// would end the process instead of reaching the caller.
namespace detail {
struct HeldTransaction;
}

class ExclusiveScope {
 public:
  ExclusiveScope(const std::string& connectionString, std::string_view resource);
  // A scope that holds nothing until Begin.
  ExclusiveScope() = default;
  ~ExclusiveScope() noexcept(false);
  // What the two-argument constructor does; at most once per scope.
  void Begin(const std::string& connectionString, std::string_view resource);
  ExclusiveScope(const ExclusiveScope&) = delete;
  ExclusiveScope& operator=(const ExclusiveScope&) = delete;
  // Whether this scope's statements run in a held transaction (its own or an outer one's).
  bool Held() const { return held_; }

 private:
  std::shared_ptr<detail::HeldTransaction> state_;  // set in the outermost held scope only
  bool held_ = false;
  int exceptions_ = 0;
};

// Whether an ExclusiveScope is alive on the calling thread (for any connection string).
bool ThreadHoldsTransaction();

// What the calling thread holds: handles Open() gave out that are not closed yet, results
// made through them that have not ended, and idle connections kept in its pool. Helpers
// that "open and close" leave `connections` and `results` as they found them.
struct ThreadHandles {
  int connections = 0;
  int results = 0;
  int idle = 0;
};
ThreadHandles CurrentThreadHandles();

// Count of statements and procedure calls sent by all backends since the process started.
uint64_t StatementCount();
void CountStatement();

// The value of the first attribute with the key (letter case ignored), or the empty text;
// parsed by the ODBC rules of db/connection_string.hpp.
std::string ConnectionOption(std::string_view connectionString, std::string_view key);
// The connection string with every password (and the like) and user value masked, for
// error texts and log lines; nothing else of it changes.
std::string RedactConnectionString(std::string_view connectionString);

// Backends register a factory for a fresh (unpooled) connection.
using BackendFactory = std::function<std::unique_ptr<Connection>(const std::string& connectionString)>;
void RegisterBackend(std::string_view name, BackendFactory factory);

}  // namespace quillon::db
