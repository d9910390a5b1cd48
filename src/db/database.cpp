// The backend-independent part of the database interface: fields by name, commands, the
// backend registry, connection-string parsing and the per-thread connection pool.
#include "db/database.hpp"

#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <set>

#include "db/connection_string.hpp"
#include "core/log.hpp"
#include "core/registry.hpp"
#include "core/text.hpp"

namespace quillon::db {
namespace {

constexpr const char* kSource = "quillon.db";
constexpr const char* kNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

std::atomic<uint64_t> g_statements{0};

// Handles and results of the calling thread that are still open (see CurrentThreadHandles).
thread_local int t_openConnections = 0;
thread_local int t_openResults = 0;

// The calling thread's call sequence (CallSequence): its number (0 for none) and how many
// scopes share it; the number of the last one begun.
thread_local uint64_t t_sequence = 0;
thread_local int t_sequenceScopes = 0;
thread_local uint64_t t_lastSequence = 0;

Registry<BackendFactory>& Backends() {
  static Registry<BackendFactory> r;
  return r;
}

// State shared between the result handed out and the pooled handle that produced it, so that
// closing the handle ends the result even while the caller still holds it.
struct ResultSlot {
  explicit ResultSlot(std::unique_ptr<Result> r) : inner(std::move(r)) {
    if (inner) ++t_openResults;
  }
  ~ResultSlot() {
    try {
      End();
    } catch (...) {
    }
  }
  ResultSlot(const ResultSlot&) = delete;
  ResultSlot& operator=(const ResultSlot&) = delete;
  std::unique_ptr<Result> inner;
  void End() {
    if (inner) {
      --t_openResults;
      std::unique_ptr<Result> r = std::move(inner);
      r->Close();
    }
  }
};

class TrackedResult final : public Result {
 public:
  explicit TrackedResult(std::shared_ptr<ResultSlot> slot) : slot_(std::move(slot)) {}
  ~TrackedResult() override { slot_->End(); }
  bool Eof() const override { return Get().Eof(); }
  void MoveNext() override { Get().MoveNext(); }
  int FieldCount() const override { return Get().FieldCount(); }
  std::string FieldName(int index) const override { return Get().FieldName(index); }
  Variant Field(int index) const override { return Get().Field(index); }
  int64_t RowCount() const override { return Get().RowCount(); }
  void Close() override { slot_->End(); }
  bool NextResultSet() override { return Get().NextResultSet(); }

 private:
  Result& Get() const {
    if (!slot_->inner) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
    return *slot_->inner;
  }
  std::shared_ptr<ResultSlot> slot_;
};

// The thread's idle connections, the one given back last in front. At most
// kMaxIdlePerThread over all connection strings: a thread that meets many strings keeps no
// file or server connection for each of them.
struct IdleConnection {
  std::string key;
  std::unique_ptr<Connection> connection;
  uint64_t current = 0;  // the call sequence in which it was last found current, if any
};
struct ThreadPool {
  std::list<IdleConnection> idle;
};

ThreadPool& Pool() {
  thread_local ThreadPool pool;
  return pool;
}

}  // namespace

void CloseQuietly(Connection& c) {
  try {
    c.Close();
  } catch (...) {
  }
}

namespace detail {
// The transaction of an ExclusiveScope: the scope's own handle, the backend connection it
// holds, and the results of the handles lent out meanwhile (ended with the transaction).
struct HeldTransaction {
  std::string key;
  std::unique_ptr<Connection> handle;
  Connection* connection = nullptr;  // null once the scope has ended
  std::vector<std::weak_ptr<ResultSlot>> results;
};
}  // namespace detail

namespace {

using detail::HeldTransaction;

// The held transactions of the calling thread, innermost last.
thread_local std::vector<std::shared_ptr<HeldTransaction>> t_held;

std::shared_ptr<HeldTransaction> HeldFor(const std::string& key) {
  for (const auto& h : t_held)
    if (h->key == key) return h;
  return nullptr;
}

// The handle Open() gives out: forwards to a backend connection and gives it back to the
// thread's pool when closed. A handle lent out by an ExclusiveScope forwards to the scope's
// connection instead and leaves it to the scope when closed.
class PooledConnection final : public Connection {
 public:
  PooledConnection(std::string key, std::unique_ptr<Connection> inner, uint64_t current = 0)
      : key_(std::move(key)), owned_(std::move(inner)), current_(current), open_(true) {
    ++t_openConnections;
  }
  PooledConnection(std::string key, std::shared_ptr<HeldTransaction> held)
      : key_(std::move(key)), held_(std::move(held)), open_(true) {
    ++t_openConnections;
  }
  ~PooledConnection() override { Close(); }

  std::unique_ptr<Result> Execute(std::string_view sql, Cursor cursor) override {
    RefuseNulInSql(sql);
    return Track(Get().Execute(sql, cursor));
  }
  std::unique_ptr<Result> CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                        bool wantResult) override {
    auto r = Get().CallProcedure(name, params, wantResult);
    return r ? Track(std::move(r)) : nullptr;
  }
  std::string_view Backend() const override {
    Connection* c = Inner();
    return c ? c->Backend() : std::string_view("closed");
  }
  // A lent handle is fit while its scope lasts; asking its connection would end the scope's
  // transaction.
  bool Reusable() override {
    if (held_) return Inner() != nullptr;
    return owned_ && owned_->Reusable();
  }
  void BeginExclusive(std::string_view resource) override { Get().BeginExclusive(resource); }
  void EndTransaction(bool commit) override { Get().EndTransaction(commit); }
  bool OneWriterAtATime() const override {
    Connection* c = Inner();
    return c && c->OneWriterAtATime();
  }

  // The backend connection, or null once closed (or once the lending scope has ended).
  Connection* Inner() const {
    if (!open_) return nullptr;
    return held_ ? held_->connection : owned_.get();
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    --t_openConnections;
    for (auto& weak : results_)
      if (auto slot = weak.lock()) slot->End();
    results_.clear();
    if (held_) {
      held_.reset();
      return;
    }
    std::unique_ptr<Connection> c = std::move(owned_);
    bool reusable = false;
    try {
      reusable = c->Reusable();
    } catch (...) {
      reusable = false;
    }
    if (!reusable) {
      CloseQuietly(*c);
      return;
    }
    auto& idle = Pool().idle;
    idle.push_front(IdleConnection{std::move(key_), std::move(c), current_});
    while (idle.size() > static_cast<size_t>(kMaxIdlePerThread)) {
      std::unique_ptr<Connection> oldest = std::move(idle.back().connection);
      idle.pop_back();
      CloseQuietly(*oldest);
    }
  }

 private:
  Connection& Get() const {
    Connection* c = Inner();
    if (!c) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
    return *c;
  }
  std::unique_ptr<Result> Track(std::unique_ptr<Result> r) {
    // Forget results that have ended, so a long-lived handle does not grow.
    auto ended = [](const std::weak_ptr<ResultSlot>& w) {
      auto s = w.lock();
      return !s || !s->inner;
    };
    std::erase_if(results_, ended);
    auto slot = std::make_shared<ResultSlot>(std::move(r));
    results_.push_back(slot);
    if (held_) {
      std::erase_if(held_->results, ended);
      held_->results.push_back(slot);
    }
    return std::make_unique<TrackedResult>(std::move(slot));
  }

  std::string key_;
  std::unique_ptr<Connection> owned_;
  std::shared_ptr<HeldTransaction> held_;
  uint64_t current_ = 0;  // as IdleConnection::current
  bool open_ = false;
  std::vector<std::weak_ptr<ResultSlot>> results_;
};

}  // namespace

Variant Result::Field(std::string_view name) const {
  const int n = FieldCount();
  for (int i = 0; i < n; ++i)
    if (text::IEquals(FieldName(i), name)) return Field(i);
  throw Error(err::kItemNotFound, kNotFound, kSource);
}

void Connection::BeginExclusive(std::string_view) {
  throw Error(err::kNotSupported, "The " + std::string(Backend()) + " backend cannot hold a transaction.", kSource);
}

void Connection::EndTransaction(bool) {
  throw Error(err::kNotSupported, "The " + std::string(Backend()) + " backend cannot hold a transaction.", kSource);
}

Command& Command::Append(std::string name, ParamType type, ParamDirection direction, int32_t size, Variant value) {
  params_.push_back(Parameter{std::move(name), type, direction, size, std::move(value)});
  return *this;
}

const Variant& Command::Value(std::string_view name) const {
  for (const Parameter& p : params_)
    if (text::IEquals(p.name, name)) return p.value;
  throw Error(err::kItemNotFound, kNotFound, kSource);
}

void RegisterBackend(std::string_view name, BackendFactory factory) { Backends().Add(name, std::move(factory)); }

std::unique_ptr<Connection> Open(const std::string& connectionString) {
  if (!t_held.empty())
    if (auto held = HeldFor(connectionString)) return std::make_unique<PooledConnection>(connectionString, held);
  auto& idle = Pool().idle;
  for (auto it = idle.begin(); it != idle.end();) {
    if (it->key != connectionString) {
      ++it;
      continue;
    }
    std::unique_ptr<Connection> c = std::move(it->connection);
    std::string key = std::move(it->key);
    // Within a call sequence, a connection already found current is not looked at again.
    bool current = t_sequence != 0 && it->current == t_sequence;
    it = idle.erase(it);
    if (!current) {
      try {
        current = c->StillCurrent();
      } catch (...) {
      }
    }
    if (current) return std::make_unique<PooledConnection>(std::move(key), std::move(c), t_sequence);
    CloseQuietly(*c);
  }
  return std::make_unique<PooledConnection>(connectionString, OpenUnpooled(connectionString), t_sequence);
}

void RefuseNulInSql(std::string_view sql) {
  // Both engines read SQL text only up to a NUL; a text holding one would run cut short.
  if (const size_t nul = sql.find('\0'); nul != std::string_view::npos)
    throw Error(err::kDatabase,
                "The SQL text holds a NUL character (at byte " + std::to_string(nul) + "); it was not run.", kSource);
}

std::unique_ptr<Connection> OpenUnpooled(const std::string& connectionString) {
  // Operators see which database could not be opened and why; users and passwords stay masked.
  const auto logged = [&](const Error& e) {
    log::Warning("cannot open the database " + RedactConnectionString(connectionString) + ": " + e.description());
  };
  EngineRoute route;
  try {
    route = RouteConnectionString(connectionString);
  } catch (const Error& e) {
    logged(e);
    throw;
  }
  const std::string& backend = route.backend;
  const BackendFactory* factory = Backends().Find(backend);
  if (!factory) throw Error(err::kDatabase, "The " + backend + " database backend is not available.", kSource);
  try {
    return (*factory)(route.connectionString);
  } catch (const Error& e) {
    logged(e);
    throw;
  }
}

void ClearThreadPool() {
  std::list<IdleConnection> idle = std::move(Pool().idle);
  Pool().idle.clear();
  for (auto& entry : idle) CloseQuietly(*entry.connection);
}

bool ThreadHoldsTransaction() { return !t_held.empty(); }

CallSequence::CallSequence() {
  if (t_sequenceScopes++ == 0) t_sequence = ++t_lastSequence;
}

CallSequence::~CallSequence() {
  if (--t_sequenceScopes == 0) t_sequence = 0;
}

ThreadHandles CurrentThreadHandles() {
  return ThreadHandles{t_openConnections, t_openResults, static_cast<int>(Pool().idle.size())};
}

ExclusiveScope::ExclusiveScope(const std::string& connectionString, std::string_view resource) {
  Begin(connectionString, resource);
}

void ExclusiveScope::Begin(const std::string& connectionString, std::string_view resource) {
  if (held_ || state_) throw Error(err::kInvalidCall, "The transaction scope has already begun.", kSource);
  exceptions_ = std::uncaught_exceptions();
  if (HeldFor(connectionString)) {
    held_ = true;  // joins the thread's transaction on this string
    return;
  }
  std::unique_ptr<Connection> handle = Open(connectionString);
  try {
    handle->BeginExclusive(resource);
  } catch (const Error& e) {
    const std::string backend(handle->Backend());
    handle->Close();  // gives it back; the pool ends whatever the attempt left open
    if (e.number() != err::kNotSupported) throw;
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    if (told.insert(backend).second)
      log::Warning("the " + backend + " backend cannot hold a transaction; statement sequences run one at a time");
    return;
  }
  state_ = std::make_shared<HeldTransaction>();
  state_->key = connectionString;
  state_->connection = static_cast<PooledConnection&>(*handle).Inner();
  state_->handle = std::move(handle);
  t_held.push_back(state_);
  held_ = true;
}

ExclusiveScope::~ExclusiveScope() noexcept(false) {
  if (!state_) return;
  std::erase(t_held, state_);
  for (auto& weak : state_->results)
    if (auto slot = weak.lock()) slot->End();
  state_->results.clear();
  state_->connection = nullptr;  // handles still lent out now fail as closed
  std::unique_ptr<Connection> handle = std::move(state_->handle);
  std::optional<Error> failure;
  try {
    handle->EndTransaction(true);
  } catch (const Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = Error(err::kDatabase, e.what(), kSource);
  }
  if (failure) {
    try {
      handle->EndTransaction(false);
    } catch (...) {
    }
  }
  handle->Close();
  if (!failure) return;
  if (std::uncaught_exceptions() > exceptions_) {
    log::Warning("a transaction could not be committed while an error was being reported: " + failure->description());
    return;
  }
  throw *failure;
}

uint64_t StatementCount() { return g_statements.load(std::memory_order_relaxed); }
void CountStatement() { g_statements.fetch_add(1, std::memory_order_relaxed); }

std::string ConnectionOption(std::string_view connectionString, std::string_view key) {
  return ParseConnectionString(connectionString).Value(key);
}

std::string RedactConnectionString(std::string_view connectionString) {
  return MaskConnectionString(connectionString, true);
}

}  // namespace quillon::db
