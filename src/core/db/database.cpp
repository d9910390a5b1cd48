// The backend-independent part of the database interface: fields by name, commands, the
// backend registry, connection-string parsing and the per-thread connection pool.
#include "core/db/database.hpp"

#include <map>
#include <mutex>
#include <unordered_map>

#include "core/db/connection_string.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace quillon::db {
namespace {

constexpr const char* kSource = "quillon.db";
constexpr const char* kNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
constexpr int32_t kItemNotFound = 3265;
constexpr int32_t kObjectClosed = 3704;
// Idle connections kept per thread and connection string; more than this are closed.
constexpr size_t kMaxIdlePerKey = 4;

std::atomic<uint64_t> g_statements{0};

// Handles and results of the calling thread that are still open (see CurrentThreadHandles).
thread_local int t_openConnections = 0;
// Raised when a ResultSlot takes a result and lowered when it ends. As the counter belongs to one
// thread, a result has to end on the thread that opened it for the count to balance.
thread_local int t_openResults = 0;

struct Registry {
  std::mutex mutex;
  std::map<std::string, BackendFactory, std::less<>> factories;
};

// The registry is built on first use, so a backend can register itself even while other files'
// static objects are still being set up.
Registry& Backends() {
  static Registry r;
  return r;
}

// Changes ASCII letters only and ignores the locale, so a backend name gives the same key
// everywhere.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

// State shared between the result handed out and the pooled handle that produced it, so that
// closing the handle ends the result even while the caller still holds it.
struct ResultSlot {
  explicit ResultSlot(std::unique_ptr<Result> r) : inner(std::move(r)) {
    if (inner) ++t_openResults;
  }
  // An exception leaving a destructor would end the program, so a failing close is dropped here.
  ~ResultSlot() {
    try {
      End();
    } catch (...) {
    }
  }
  ResultSlot(const ResultSlot&) = delete;
  ResultSlot& operator=(const ResultSlot&) = delete;
  std::unique_ptr<Result> inner;
  // The result is moved out and the count lowered before Close runs. A second End therefore does
  // nothing, and if Close throws, the count is still right and the result is still destroyed.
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

 private:
  // Checked on every use, because closing the connection empties the slot while the caller still
  // holds this object.
  Result& Get() const {
    if (!slot_->inner) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
    return *slot_->inner;
  }
  std::shared_ptr<ResultSlot> slot_;
};

// Idle backend connections of one thread, keyed by the exact connection string. Two strings that
// differ only in spacing or letter case do not share connections.
struct ThreadPool {
  std::unordered_map<std::string, std::vector<std::unique_ptr<Connection>>> idle;
};

ThreadPool& Pool() {
  thread_local ThreadPool pool;
  return pool;
}

// The handle Open() gives out: forwards to a backend connection and gives it back to the
// thread's pool when closed.
class PooledConnection final : public Connection {
 public:
  PooledConnection(std::string key, std::unique_ptr<Connection> inner)
      : key_(std::move(key)), inner_(std::move(inner)) {
    ++t_openConnections;
  }
  ~PooledConnection() override { Close(); }

  std::unique_ptr<Result> Execute(std::string_view sql, Cursor cursor) override {
    // Both engines read SQL text only up to a NUL; a text holding one would run cut short.
    if (const size_t nul = sql.find('\0'); nul != std::string_view::npos)
      throw Error(err::kDatabase,
                  "The SQL text holds a NUL character (at byte " + std::to_string(nul) + "); it was not run.", kSource);
    return Track(Get().Execute(sql, cursor));
  }
  std::unique_ptr<Result> CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                        bool wantResult) override {
    auto r = Get().CallProcedure(name, params, wantResult);
    // A procedure that returned no result gives null, not an empty tracked result, so callers can
    // tell the two apart.
    return r ? Track(std::move(r)) : nullptr;
  }
  std::string_view Backend() const override {
    return inner_ ? inner_->Backend() : std::string_view("closed");
  }
  bool Reusable() override { return inner_ && inner_->Reusable(); }

  // Results end first, as they still read through the connection. Moving inner_ out then marks
  // this handle closed, so a repeated call or the destructor returns at once. A connection that is
  // not reusable, or whose check throws, is closed instead of pooled.
  void Close() override {
    if (!inner_) return;
    --t_openConnections;
    for (auto& weak : results_)
      if (auto slot = weak.lock()) slot->End();
    results_.clear();
    std::unique_ptr<Connection> c = std::move(inner_);
    bool reusable = false;
    try {
      reusable = c->Reusable();
    } catch (...) {
      reusable = false;
    }
    if (reusable) {
      // This is the pool of the thread that closes the handle, which need not be the one that
      // opened it. With four connections already idle under the key, a fifth is closed.
      auto& list = Pool().idle[key_];
      if (list.size() < kMaxIdlePerKey) {
        list.push_back(std::move(c));
        return;
      }
    }
    try {
      c->Close();
    } catch (...) {
    }
  }

 private:
  Connection& Get() const {
    if (!inner_) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
    return *inner_;
  }
  std::unique_ptr<Result> Track(std::unique_ptr<Result> r) {
    // Forget results that have ended, so a long-lived handle does not grow.
    std::erase_if(results_, [](const std::weak_ptr<ResultSlot>& w) {
      auto s = w.lock();
      return !s || !s->inner;
    });
    // The caller's TrackedResult owns the slot and the handle keeps only a weak reference, so a
    // result the caller drops ends at once and does not wait for the connection to close.
    auto slot = std::make_shared<ResultSlot>(std::move(r));
    results_.push_back(slot);
    return std::make_unique<TrackedResult>(std::move(slot));
  }

  std::string key_;
  std::unique_ptr<Connection> inner_;
  std::vector<std::weak_ptr<ResultSlot>> results_;
};

}  // namespace

// Names match in any letter case, and the first column wins when two share a name, as they can
// after a join. Reading by index reaches the later one.
Variant Result::Field(std::string_view name) const {
  const int n = FieldCount();
  for (int i = 0; i < n; ++i)
    if (text::IEquals(FieldName(i), name)) return Field(i);
  throw Error(kItemNotFound, kNotFound, kSource);
}

// The default for a backend that does not override it. Refusing loudly matters: a silent return
// would let the caller's statements run without the transaction it asked for.
void Connection::BeginExclusive(std::string_view) {
  throw Error(err::kNotSupported, "The " + std::string(Backend()) + " backend cannot hold a transaction.", kSource);
}

void Connection::EndTransaction(bool) {
  throw Error(err::kNotSupported, "The " + std::string(Backend()) + " backend cannot hold a transaction.", kSource);
}

// Returns the command itself so that calls can be chained; parameters keep the order in which they
// are appended.
Command& Command::Append(std::string name, ParamType type, ParamDirection direction, int32_t size, Variant value) {
  params_.push_back(Parameter{std::move(name), type, direction, size, std::move(value)});
  return *this;
}

// The reference points into the command's own list, so it must not outlive the command.
const Variant& Command::Value(std::string_view name) const {
  for (const Parameter& p : params_)
    if (text::IEquals(p.name, name)) return p.value;
  throw Error(kItemNotFound, kNotFound, kSource);
}

void RegisterBackend(std::string_view name, BackendFactory factory) {
  Registry& r = Backends();
  std::lock_guard lock(r.mutex);
  // Registering a name again, in any letter case, replaces the earlier factory.
  r.factories[LowerAscii(name)] = std::move(factory);
}

std::unique_ptr<Connection> Open(const std::string& connectionString) {
  auto& idle = Pool().idle;
  if (auto it = idle.find(connectionString); it != idle.end() && !it->second.empty()) {
    // Takes the connection returned last. A pooled one skips routing and the backend lookup, as
    // its key is the full string it was first opened with.
    std::unique_ptr<Connection> c = std::move(it->second.back());
    it->second.pop_back();
    return std::make_unique<PooledConnection>(connectionString, std::move(c));
  }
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
  BackendFactory factory;
  {
    Registry& r = Backends();
    std::lock_guard lock(r.mutex);
    // The factory is copied under the lock and called after it is released, so a slow open does
    // not hold up other threads.
    if (auto it = r.factories.find(backend); it != r.factories.end()) factory = it->second;
  }
  if (!factory) throw Error(err::kDatabase, "The " + backend + " database backend is not available.", kSource);
  try {
    // The handle keeps the caller's string as its key, not the routed one, because the lookup at
    // the top of Open uses the caller's string.
    return std::make_unique<PooledConnection>(connectionString, factory(route.connectionString));
  } catch (const Error& e) {
    logged(e);
    throw;
  }
}

// The idle map is moved out before anything is closed, so the pool is already empty while the
// closes run. One failing close does not stop the rest. Handles still in use are not touched and
// can return to the pool later.
void ClearThreadPool() {
  auto idle = std::move(Pool().idle);
  Pool().idle.clear();
  for (auto& [key, list] : idle)
    for (auto& c : list) {
      try {
        c->Close();
      } catch (...) {
      }
    }
}

ThreadHandles CurrentThreadHandles() {
  ThreadHandles h{t_openConnections, t_openResults, 0};
  for (const auto& [key, list] : Pool().idle) h.idle += static_cast<int>(list.size());
  return h;
}

// Relaxed order is enough, since the number is a plain tally across all threads and no other data
// is published through it.
uint64_t StatementCount() { return g_statements.load(std::memory_order_relaxed); }
void CountStatement() { g_statements.fetch_add(1, std::memory_order_relaxed); }

std::string ConnectionOption(std::string_view connectionString, std::string_view key) {
  return ParseConnectionString(connectionString).Value(key);
}

std::string RedactConnectionString(std::string_view connectionString) {
  return MaskConnectionString(connectionString, true);
}

}  // namespace quillon::db
