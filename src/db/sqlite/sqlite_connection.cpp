#include "db/sqlite/sqlite_connection.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>

#include "db/connection_string.hpp"
#include "db/sqlite/embedded_procedures.hpp"
#include "db/sqlite/sqlite_batch.hpp"
#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_files.hpp"
#include "db/sqlite/sqlite_literal_inserts.hpp"
#include "db/sqlite/sqlite_shapes.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"

namespace quillon::db::sqlite {
namespace {

// A whole-number setting; a value that is no such number is an error naming where it is set.
int SettingInt(std::string_view name, int fallback, std::string_view unit) {
  return static_cast<int>(settings::GetInt(name, fallback, 0, 999999999, unit));
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool WritesData(const std::vector<Token>& toks) {
  if (toks.empty() || toks[0].kind != Token::Word) return false;
  const std::string& w = toks[0].key;
  return w == "insert" || w == "update" || w == "delete" || w == "create" || w == "drop" || w == "alter" ||
         w == "truncate";
}

const bool kRegistered = [] {
  // Memory statistics take one process-wide mutex on every allocation of every connection,
  // which the request threads then queue on. The engine is configured before its first use;
  // in a process that has used it already this changes nothing.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  RegisterBackend("sqlite", [](const std::string& cs) -> std::unique_ptr<Connection> {
    return std::make_unique<SqliteConnection>(cs);
  });
  return true;
}();

}  // namespace

SqliteConnection::SqliteConnection(const std::string& connectionString) {
  (void)kRegistered;
  const EmbeddedOptions options = EmbeddedDatabaseOptions(connectionString);
  const std::string& path = options.path;
  const bool readOnly = options.readOnly;
  // Only existing files: no SQLITE_OPEN_CREATE (sqlite_files.hpp creates databases), and
  // no SQLITE_OPEN_URI (CheckDatabasePath refuses "file:" names).
  CheckDatabasePath(path, false);
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = SqliteError(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw e;
  }
  try {
    busyTimeoutMs_ = SettingInt("sqlite_busy_timeout_ms", 5000, "milliseconds");
    sqlite3_busy_handler(db_, &SqliteConnection::WaitForLock, this);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    cacheCapacity_ = static_cast<size_t>(SettingInt("sqlite_statement_cache", 64, "statements"));
    checkpointInlineFrames_ = std::max(kCheckpointFrames, SettingInt("sqlite_wal_frames_limit", 16000, "frames"));
    checkShapes_ = settings::GetWord("sqlite_shape_check", "off", {"off", "on"}) == "on";
    RegisterFunctions(db_, &scope_);
    RegisterSessionIdentity(db_, &session_);
    sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
    // The journal mode is stored in the file; a connection that may only read (Mode=ReadOnly,
    // or a file the process may not write) leaves it as it is and so never writes.
    if (!readOnly && sqlite3_db_readonly(db_, "main") == 0) PrepareWriter(db_);
    // Checkpoints run after the write gate is given back (LeaveGate), not inside COMMIT.
    sqlite3_wal_hook(db_, &SqliteConnection::WalCommitted, this);
    const std::string sync = settings::GetWord("sqlite_synchronous", "normal", {"normal", "full", "off"});
    if (sync == "full")
      Exec("PRAGMA synchronous=FULL");
    else if (sync == "off")
      Exec("PRAGMA synchronous=OFF");
    else
      Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=OFF");
    Exec(InformationSchemaViews().c_str());
    RecordFile();
  } catch (const Error&) {
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (code == SQLITE_READONLY_DIRECTORY || code == SQLITE_READONLY_CANTINIT)
      throw Error(err::kDatabase,
                  "The embedded database \"" + path +
                      "\" cannot be read here: its -wal and -shm files are missing and its folder may not be "
                      "written. Open it once read-write, which keeps those files (code " +
                      std::to_string(code) + ")",
                  kSource);
    throw;
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteConnection::~SqliteConnection() { Close(); }

void SqliteConnection::Close() {
  if (!db_) return;
  if (gateHeld_) {
    gate_->Leave();
    gateHeld_ = false;
  }
  index_.clear();
  shapedIndex_.clear();
  lru_.clear();
  sqlite3_finalize(schemaVersion_);
  schemaVersion_ = nullptr;
  // Statements still held by live results are finalized when those let go; close_v2 waits.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqliteConnection::Reusable() {
  if (!db_ || broken_) return false;
  if (!sqlite3_get_autocommit(db_)) {
    // A transaction left open by the caller is not handed to the next user.
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  LeaveGate();
  return true;
}

void SqliteConnection::RecordFile() {
  // The statements above have read the file, so it is open: the identity of the path now is
  // that of the file this connection reads and writes.
  const char* name = sqlite3_db_filename(db_, "main");
  if (!name || !*name) return;
  struct stat st {};
  if (stat(name, &st) != 0) return;
  file_ = name;
  fileDevice_ = st.st_dev;
  fileInode_ = st.st_ino;
  gate_ = GateFor(st.st_dev, st.st_ino, file_);
}

void SqliteConnection::TakeGate() {
  if (!gate_ || gateHeld_) return;
  if (!gate_->Take(std::chrono::milliseconds(busyTimeoutMs_))) throw SqliteError(nullptr, SQLITE_BUSY);
  gateHeld_ = true;
}

void SqliteConnection::LeaveGate() {
  if (!gateHeld_ || !sqlite3_get_autocommit(db_)) return;
  gate_->Leave();
  gateHeld_ = false;
  const int frames = walFrames_;
  if (frames < kCheckpointFrames) return;
  walFrames_ = 0;
  // The gate's thread checkpoints. Writers that outpace it, or a gate without one, checkpoint
  // here.
  if (frames >= checkpointInlineFrames_ || !gate_->CheckpointSoon(frames, kCheckpointFrames)) PassiveCheckpoint(db_);
}

int SqliteConnection::WalCommitted(void* self, sqlite3* db, const char*, int frames) {
  auto* c = static_cast<SqliteConnection*>(self);
  c->walFrames_ = frames;
  // Without a gate (no file identity was recorded) nothing runs after the commit: checkpoint here.
  if (!c->gate_ && frames >= kCheckpointFrames) PassiveCheckpoint(db);
  return SQLITE_OK;
}

bool SqliteConnection::StillCurrent() {
  if (!db_ || broken_) return false;
  if (file_.empty()) return true;
  struct stat st {};
  // A file replaced (a backup moved into place) or removed: this connection would go on
  // writing into a file no one else opens.
  return stat(file_.c_str(), &st) == 0 && st.st_dev == fileDevice_ && st.st_ino == fileInode_;
}

void SqliteConnection::BeginExclusive(std::string_view) {
  if (!db_) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
  CountStatement();
  TakeGate();
  GateExit leave{this};
  Exec("BEGIN IMMEDIATE");
}

void SqliteConnection::EndTransaction(bool commit) {
  if (!db_) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
  GateExit leave{this};
  if (sqlite3_get_autocommit(db_)) return;  // none open, or the engine already rolled it back
  CountStatement();
  if (commit) {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    Error e = SqliteError(db_, rc);
    if (IsFatal(rc)) broken_ = true;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw e;
  }
  Exec("ROLLBACK");
}

void SqliteConnection::Exec(const char* sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  sqlite3_free(msg);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteConnection::Fail(int rc) {
  if (IsFatal(rc)) broken_ = true;
  throw SqliteError(db_, rc);
}

const TableInfo* SqliteConnection::Table(std::string_view name) {
  const std::string key = Lower(name);
  if (auto it = tables_.find(key); it != tables_.end()) return it->second ? &*it->second : nullptr;
  sqlite3_stmt* st = nullptr;
  std::optional<TableInfo> info;
  // A look that fails (an I/O error, a lock) raises: remembered, it would read as a table
  // without columns or identity for as long as the connection lives.
  int rc = sqlite3_prepare_v2(db_, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int pkCount = 0;
    bool integerPk = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!info) info.emplace();
      ColumnInfo c;
      c.name = Lower(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      const unsigned char* t = sqlite3_column_text(st, 1);
      c.type = Lower(t ? reinterpret_cast<const char*>(t) : "");
      if (sqlite3_column_int(st, 2) > 0) {
        ++pkCount;
        integerPk = c.type == "integer";
      }
      info->columns.push_back(std::move(c));
    }
    if (info) info->hasIdentity = pkCount == 1 && integerPk;
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Error e = SqliteError(db_, rc);
    sqlite3_finalize(st);
    if (IsFatal(rc)) broken_ = true;
    throw e;
  }
  sqlite3_finalize(st);
  auto [it, inserted] = tables_.emplace(key, std::move(info));
  return it->second ? &*it->second : nullptr;
}

void SqliteConnection::SchemaChanged() {
  tables_.clear();
  index_.clear();
  shapedIndex_.clear();
  lru_.clear();
  shapes_.clear();
  plainIndexes_ = -1;
}

bool SqliteConnection::FollowSchema(bool hold) {
  if (!schemaVersion_) {
    const int rc =
        sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &schemaVersion_, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
  }
  ReleaseSchema();
  const int rc = sqlite3_step(schemaVersion_);
  const int version = rc == SQLITE_ROW ? sqlite3_column_int(schemaVersion_, 0) : 0;
  if (rc != SQLITE_ROW || !hold) sqlite3_reset(schemaVersion_);
  if (rc != SQLITE_ROW) Fail(rc);
  // Not reset, the statement keeps the read transaction it began open: the statement run next
  // reads the snapshot whose version was read here, and begins no transaction of its own.
  schemaHeld_ = hold;
  if (version == knownSchema_) return false;
  // Another connection (or this one) created, altered or dropped something: column types
  // and the translations built on them may be stale.
  SchemaChanged();
  knownSchema_ = version;
  return true;
}

void SqliteConnection::ReleaseSchema() {
  if (!schemaHeld_) return;
  schemaHeld_ = false;
  sqlite3_reset(schemaVersion_);
}

void SqliteConnection::Forget(Batch& batch, size_t from) {
  for (size_t k = from; k < batch.pieces.size(); ++k) {
    batch.pieces[k].translated = false;
    batch.pieces[k].prepared.reset();
  }
}

int SqliteConnection::WaitForLock(void* self, int attempt) {
  // SQLite's own handler sleeps up to 100 ms at a time, so with many writers the lock stands
  // free for most of each sleep. Waiting in steps of 50 µs to 1 ms takes it soon after it is
  // given back, for as long as the busy timeout allows.
  auto* c = static_cast<SqliteConnection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) c->busySince_ = now;
  if (now - c->busySince_ >= std::chrono::milliseconds(c->busyTimeoutMs_)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(std::min(1000, 50 << std::min(attempt, 5))));
  return 1;
}

int SqliteConnection::Authorize(void* self, int action, const char*, const char*, const char*, const char*) {
  auto* c = static_cast<SqliteConnection*>(self);
  // A pragma function (pragma_table_info, behind information_schema.columns) prepares its
  // PRAGMA while the statement steps. That is no re-prepare, which always begins with the
  // statement's own action (a SELECT, INSERT, ...), and must not drop the statement cache.
  if (!c->stepping_ || action == SQLITE_PRAGMA) return SQLITE_OK;
  c->reprepared_ = true;
  return SQLITE_DENY;
}

int SqliteConnection::FirstStep(Piece& piece, std::shared_ptr<PreparedStatement>& ps) {
  // DDL is prepared just before it runs, so it is never kept stale; its step is not watched.
  stepping_ = piece.statement.kind != Statement::Ddl;
  reprepared_ = false;
  int rc = sqlite3_step(ps->stmt);
  stepping_ = false;
  if (!reprepared_) return rc;
  // The schema changed under a kept statement, and so may the types its translation used.
  sqlite3_reset(ps->stmt);
  SchemaChanged();
  piece.translated = false;
  piece.prepared.reset();
  ps = Prepare(piece);
  if (ps && run_) BindVariables(ps->stmt, run_->values, run_->rowCount);
  return ps ? sqlite3_step(ps->stmt) : SQLITE_DONE;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::Cached(std::string_view key, bool shaped) {
  auto& index = shaped ? shapedIndex_ : index_;
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->batch;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::Lookup(std::string_view sql) {
  if (auto kept = Cached(sql)) return kept;
  auto batch = std::make_shared<Batch>();
  BatchPlan plan = PlanBatch(sql);
  batch->steps = std::move(plan.steps);
  batch->variables = std::move(plan.variables);
  batch->parameters = plan.parameters;
  for (auto& toks : plan.pieces) {
    Piece p;
    batch->writes = batch->writes || WritesData(toks);
    if (!toks.empty() && toks[0].kind == Token::Word &&
        (toks[0].key == "begin" || toks[0].key == "commit" || toks[0].key == "rollback"))
      batch->controls = true;
    p.tokens = std::move(toks);
    batch->pieces.push_back(std::move(p));
  }
  Remember(std::string(sql), batch);
  return batch;
}

void SqliteConnection::Remember(std::string key, const std::shared_ptr<Batch>& batch, bool shaped) {
  if (cacheCapacity_ == 0) return;
  lru_.push_front(Kept{std::move(key), shaped, batch});
  (shaped ? shapedIndex_ : index_).emplace(lru_.front().key, lru_.begin());
  while (lru_.size() > cacheCapacity_) {
    (lru_.back().shaped ? shapedIndex_ : index_).erase(lru_.back().key);
    lru_.pop_back();
  }
}

bool SqliteConnection::SeenBefore(std::string_view sql) {
  const size_t hash = std::hash<std::string_view>{}(sql);
  if (std::find(seen_.begin(), seen_.end(), hash) != seen_.end()) return true;
  seen_[seenNext_] = hash;
  seenNext_ = (seenNext_ + 1) % seen_.size();
  return false;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::LookupShaped(std::string_view sql,
                                                                        std::vector<VariableValue>& bound) {
  if (auto kept = Cached(sql)) return kept;
  if (cacheCapacity_ == 0) return Lookup(sql);
  std::optional<ShapeText> shape = ReadShape(sql);
  if (!shape) return Lookup(sql);
  auto known = shapes_.find(shape->key);
  if (known != shapes_.end() && known->second) {
    const ShapeTemplate& learned = *known->second;
    if (Binds(learned) && BindingAllowed()) return LookupBound(learned, *shape, sql, bound);
    // A learned shape: the translation is the template with this statement's literals.
    if (checkShapes_) CheckTemplate(learned, *shape, sql);
    auto batch = TranslatedBatch(Instantiate(learned, shape->literals), sql);
    // Most texts of a shape are met once (a member's values): their statement is finalized
    // when its result ends. A text met again is kept from then on.
    if (SeenBefore(sql)) Remember(std::string(sql), batch);
    return batch;
  }
  std::shared_ptr<Batch> batch = Lookup(sql);
  if (known == shapes_.end() && batch->pieces.size() == 1 && batch->steps.size() == 1 &&
      batch->steps[0].op == Step::Run && !batch->parameters && !batch->controls) {
    // Should the schema have changed since the tables were read, Execute's look at it drops
    // this template with every other before the statement runs.
    Piece& piece = batch->pieces[0];
    Translate(piece);
    if (shapes_.size() >= kShapesKept) shapes_.clear();
    shapes_.emplace(std::move(shape->key), LearnShape(piece.tokens, *shape, piece.statement, *this));
  }
  return batch;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::TranslatedBatch(Statement statement, std::string_view sql) {
  auto batch = std::make_shared<Batch>();
  batch->steps.push_back(Step{Step::Run, 0, {}, 0});
  batch->writes = statement.kind != Statement::Query;
  Piece p;
  p.source = std::string(sql);
  p.statement = std::move(statement);
  p.translated = true;
  batch->pieces.push_back(std::move(p));
  return batch;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::LookupBound(const ShapeTemplate& shape,
                                                                       const ShapeText& text, std::string_view sql,
                                                                       std::vector<VariableValue>& bound) {
  std::string key = BoundKey(shape, text);
  std::shared_ptr<Batch> batch = Cached(key, true);
  if (!batch) {
    batch = TranslatedBatch(InstantiateBound(shape, text.literals), sql);
    if (checkShapes_) CheckBoundColumns(batch->pieces[0].statement, Instantiate(shape, text.literals));
    // The key is met again by the next statement of the shape with the same literals in the
    // text, which is every one when all are bound.
    if (SeenBefore(key)) Remember(std::move(key), batch, true);
  }
  // Translated again (the schema changed under the prepared statement), the statement is this
  // text as written: the template may be out of date.
  batch->pieces[0].source.assign(sql);
  if (checkShapes_) CheckTemplate(shape, text, sql);
  bound = BoundValues(shape, text.literals);
  return batch;
}

void SqliteConnection::CheckTemplate(const ShapeTemplate& shape, const ShapeText& text, std::string_view sql) {
  const std::string filled = Instantiate(shape, text.literals).sql;
  const Statement direct = sqlite::Translate(PlanBatch(sql).pieces.at(0), *this);
  if (direct.sql != filled)
    throw Error(err::kInternal, "a statement's shape gave \"" + filled + "\" for \"" + direct.sql + "\"", kSource);
}

void SqliteConnection::CheckBoundColumns(const Statement& bound, const Statement& filled) {
  const auto prepare = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return static_cast<sqlite3_stmt*>(nullptr);
    }
    return st;
  };
  const auto columns = [](sqlite3_stmt* st) {
    std::string out = std::to_string(sqlite3_column_count(st));
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const char* type = sqlite3_column_decltype(st, i);
      out += std::string("|") + sqlite3_column_name(st, i) + ":" + (type ? type : "");
    }
    return out;
  };
  sqlite3_stmt* a = prepare(bound.sql);
  sqlite3_stmt* b = prepare(filled.sql);
  // A text SQLite refuses fails when it runs, with SQLite's message.
  const std::string got = a && b ? columns(a) : "", want = a && b ? columns(b) : "";
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  if (got != want)
    throw Error(err::kInternal,
                "the bound statement \"" + bound.sql + "\" has the columns " + got + " where \"" + filled.sql +
                    "\" has " + want,
                kSource);
}

bool SqliteConnection::BindingAllowed() {
  // With value statistics SQLite plans by a bound value and prepares the statement again when
  // it changes.
  static const bool kValueStatistics =
      sqlite3_compileoption_used("ENABLE_STAT4") != 0 || sqlite3_compileoption_used("ENABLE_STAT3") != 0;
  if (kValueStatistics) return false;
  if (plainIndexes_ >= 0) return plainIndexes_ == 1;
  static constexpr const char* kSpecialIndexes =
      "SELECT 1 FROM sqlite_master AS s, pragma_index_list(s.name, 'main') AS l WHERE s.type = 'table' AND "
      "(l.partial OR EXISTS (SELECT 1 FROM pragma_index_info(l.name, 'main') WHERE cid = -2)) UNION ALL "
      "SELECT 1 FROM sqlite_temp_master AS s, pragma_index_list(s.name, 'temp') AS l WHERE s.type = 'table' AND "
      "(l.partial OR EXISTS (SELECT 1 FROM pragma_index_info(l.name, 'temp') WHERE cid = -2)) LIMIT 1";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, kSpecialIndexes, -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  sqlite3_finalize(st);
  // A look that fails binds nothing now and looks again next time.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
  plainIndexes_ = rc == SQLITE_DONE ? 1 : 0;
  return plainIndexes_ == 1;
}

std::shared_ptr<SqliteConnection::Batch> SqliteConnection::LookupLiteralInsert(const LiteralInsert& insert,
                                                                               std::string_view sql) {
  if (auto kept = Cached(insert.shape, true)) return kept;
  BatchPlan plan = PlanBatch(sql);
  if (plan.pieces.size() != 1 || plan.steps.size() != 1 || plan.parameters) return nullptr;
  std::vector<Token> tokens = LiteralsAsParameters(std::move(plan.pieces[0]), insert.values.size());
  if (tokens.empty()) return nullptr;
  auto batch = std::make_shared<Batch>();
  batch->steps = std::move(plan.steps);
  batch->writes = true;
  Piece p;
  p.tokens = std::move(tokens);
  batch->pieces.push_back(std::move(p));
  Remember(insert.shape, batch, true);
  return batch;
}

void SqliteConnection::Translate(Piece& piece) {
  if (piece.translated) return;
  if (piece.tokens.empty() && !piece.source.empty()) piece.tokens = std::move(PlanBatch(piece.source).pieces.at(0));
  piece.statement = sqlite::Translate(piece.tokens, *this);
  piece.translated = true;
}

std::shared_ptr<PreparedStatement> SqliteConnection::Prepare(Piece& piece) {
  Translate(piece);
  if (piece.statement.kind == Statement::Empty) return nullptr;
  auto fresh = [&]() {
    auto ps = std::make_shared<PreparedStatement>();
    const std::string& sql = piece.statement.sql;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &ps->stmt, &tail);
    if (rc != SQLITE_OK) Fail(rc);
    if (!ps->stmt) return std::shared_ptr<PreparedStatement>();
    ps->Describe(piece.statement.columnTypes);
    return ps;
  };
  // DDL is prepared each time: the schema it meets differs from one run to the next.
  if (piece.statement.kind == Statement::Ddl) return fresh();
  if (!piece.prepared) piece.prepared = fresh();
  if (piece.prepared && piece.prepared->busy) return fresh();
  return piece.prepared;
}

void SqliteConnection::AfterStep(const Piece& piece) {
  if (piece.statement.kind == Statement::Insert) session_.has = false;
  if (piece.statement.kind == Statement::Insert && sqlite3_changes(db_) > 0) {
    const TableInfo* t = Table(piece.statement.insertTable);
    if (t && t->hasIdentity) {
      scope_.has = true;
      scope_.value = sqlite3_last_insert_rowid(db_);
      session_ = scope_;
    }
  }
  if (!piece.statement.truncateTable.empty()) ResetIdentity(piece.statement.truncateTable);
  if (piece.statement.kind == Statement::Ddl) SchemaChanged();
}

void SqliteConnection::ResetIdentity(const std::string& table) {
  const TableInfo* t = Table(table);
  if (!t || !t->hasIdentity) return;  // sqlite_sequence holds only the tables with an identity
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "DELETE FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Fail(rc);
}

std::unique_ptr<Result> SqliteConnection::Execute(std::string_view sql, Cursor cursor) {
  CountStatement();
  if (!db_) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
  scope_ = IdentityScope{};
  // An INSERT of literal values runs as the statement of its shape with the literals bound, as
  // does a statement of a shape whose literals are values of conditions.
  std::vector<VariableValue> bound;
  std::optional<LiteralInsert> literals = ReadLiteralInsert(sql);
  std::shared_ptr<Batch> batch = literals ? LookupLiteralInsert(*literals, sql) : nullptr;
  if (batch)
    bound = std::move(literals->values);
  else
    batch = LookupShaped(sql, bound);
  // A statement kept translated and prepared finds a schema change itself (FirstStep); one
  // to be translated or prepared now first looks whether the schema changed. A single
  // statement that only reads runs in the read transaction of that look (SchemaHold).
  const bool single = batch->steps.size() == 1 && batch->steps[0].op == Step::Run && !batch->parameters;
  SchemaHold hold{this};
  for (const Piece& piece : batch->pieces) {
    const bool kept =
        piece.translated && (piece.statement.kind == Statement::Empty ||
                             (piece.statement.kind != Statement::Ddl && piece.prepared && !piece.prepared->busy));
    if (kept) continue;
    if (FollowSchema(single && !batch->writes && !batch->controls)) Forget(*batch, 0);
    break;
  }

  // One statement that reads no variable: its result reads straight from the statement.
  if (single) {
    Piece& piece = batch->pieces[0];
    std::shared_ptr<PreparedStatement> ps = Prepare(piece);
    if (!ps) return MakeEmptyResult(cursor);
    // A statement that writes begins its own transaction, after the gate (a read transaction
    // held on would have to be upgraded, which fails when another connection wrote meanwhile).
    if (!sqlite3_stmt_readonly(ps->stmt)) ReleaseSchema();
    Run run;
    if (!bound.empty()) {
      run.values = std::move(bound);
      BindVariables(ps->stmt, run.values, 0);
      run_ = &run;  // bound again if the statement must be prepared anew
    }
    if (batch->writes || batch->controls) TakeGate();
    GateExit leave{this};
    int rc;
    try {
      rc = FirstStep(piece, ps);
    } catch (...) {
      run_ = nullptr;
      throw;
    }
    run_ = nullptr;
    if (!ps) return MakeEmptyResult(cursor);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(ps->stmt);
      Fail(rc);
    }
    AfterStep(piece);
    if (sqlite3_column_count(ps->stmt) == 0) {
      sqlite3_reset(ps->stmt);
      return MakeEmptyResult(cursor);
    }
    if (cursor == Cursor::Static) return MakeMaterializedResult(db_, *ps, rc == SQLITE_DONE, cursor);
    return MakeStreamingResult(db_, std::move(ps), rc == SQLITE_DONE);
  }
  ReleaseSchema();
  return ExecuteBatch(*batch, cursor);
}

std::unique_ptr<Result> SqliteConnection::ExecuteBatch(Batch& batch, Cursor cursor) {
  // A batch: its steps run in order (sqlite_batch.hpp), IF taking one branch; every statement
  // returning rows gives a result set, kept in memory, the first of them the result. Batches
  // that write run inside one IMMEDIATE transaction, which takes the write lock up front
  // (waiting up to the busy timeout) instead of failing halfway on a lock upgrade.
  //
  // Nothing runs before the whole batch is known to be runnable: every statement of every
  // branch is translated first (a construct the engine cannot run fails the batch unchanged),
  // and the statements up to the first one changing the schema are prepared (SQLite checks
  // names and syntax). Statements after it may use what it creates, so they are prepared when
  // reached, and translated again against the schema as it is then.
  std::vector<std::shared_ptr<PreparedStatement>> ready(batch.pieces.size());
  size_t preparedUpTo = 0;
  for (Piece& piece : batch.pieces) Translate(piece);
  for (; preparedUpTo < batch.pieces.size(); ++preparedUpTo) {
    Piece& piece = batch.pieces[preparedUpTo];
    ready[preparedUpTo] = Prepare(piece);
    if (piece.statement.kind == Statement::Ddl) {
      ++preparedUpTo;
      break;
    }
  }
  if (batch.writes || batch.controls) TakeGate();
  GateExit leave{this};
  const bool own = batch.writes && !batch.controls && sqlite3_get_autocommit(db_);
  if (own) Exec("BEGIN IMMEDIATE");
  Run run;
  run.values.resize(batch.variables.size());
  run_ = &run;
  std::vector<ResultSet> sets;
  try {
    for (size_t s = 0; s < batch.steps.size();) {
      const Step& step = batch.steps[s];
      if (step.op == Step::Jump) {
        s = step.next;
        continue;
      }
      const size_t i = step.piece;
      Piece& piece = batch.pieces[i];
      std::shared_ptr<PreparedStatement> ps = i < preparedUpTo ? std::move(ready[i]) : Prepare(piece);
      if (ps) BindVariables(ps->stmt, run.values, run.rowCount);
      int rc = ps ? FirstStep(piece, ps) : SQLITE_DONE;
      if (reprepared_) {  // the schema changed: so may the translations of the rest
        Forget(batch, i + 1);
        preparedUpTo = std::min(preparedUpTo, i + 1);
      }
      if (!ps) {  // a statement that does nothing (SET NOCOUNT ON)
        run.rowCount = 0;
        ++s;
        continue;
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_reset(ps->stmt);
        Fail(rc);
      }
      AfterStep(piece);
      if (piece.statement.kind == Statement::Ddl) Forget(batch, i + 1);
      if (step.op == Step::Run && sqlite3_column_count(ps->stmt) > 0) {
        sets.push_back(ReadResultSet(db_, *ps, rc == SQLITE_DONE));
        run.rowCount = static_cast<int64_t>(sets.back().rows.size());
        ++s;
        continue;
      }
      int64_t rows = 0;
      bool taken = false;
      while (rc == SQLITE_ROW) {
        ++rows;
        if (step.op == Step::Test) taken = sqlite3_column_int64(ps->stmt, 0) != 0;
        if (step.op == Step::Assign)
          for (size_t c = 0; c < step.targets.size(); ++c)
            run.values[step.targets[c]] = ReadVariable(ps->stmt, static_cast<int>(c), batch.variables[step.targets[c]]);
        rc = sqlite3_step(ps->stmt);
      }
      sqlite3_reset(ps->stmt);
      if (rc != SQLITE_DONE) Fail(rc);
      if (step.op == Step::Test) {
        run.rowCount = 0;
        s = taken ? s + 1 : step.next;
        continue;
      }
      const Statement::Kind kind = piece.statement.kind;
      run.rowCount = step.op == Step::Assign ? rows
                     : kind == Statement::Insert || kind == Statement::Write ||
                             (kind == Statement::Query && sqlite3_column_count(ps->stmt) == 0)
                         ? sqlite3_changes64(db_)
                         : 0;
      ++s;
    }
  } catch (...) {
    run_ = nullptr;
    // Statements that already ran stay run, as in a SQL Server batch.
    if (own && !sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  run_ = nullptr;
  if (own && !sqlite3_get_autocommit(db_)) {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      Error e = SqliteError(db_, rc);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw e;
    }
  }
  return MakeMaterializedResult(std::move(sets), cursor);
}

std::unique_ptr<Result> SqliteConnection::CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                                        bool wantResult) {
  CountStatement();
  if (!db_) throw Error(err::kDatabase, "Operation is not allowed when the object is closed.", kSource);
  std::string bare = name;
  if (const size_t dot = bare.rfind('.'); dot != std::string::npos) bare = bare.substr(dot + 1);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  const EmbeddedProcedure* proc = FindEmbeddedProcedure(bare);
  if (!proc) throw Error(err::kDatabase, "Could not find stored procedure '" + bare + "'.", kSource);
  auto r = (*proc)(*this, params, wantResult);
  if (wantResult && !r) return MakeEmptyResult(Cursor::ForwardOnly);
  return wantResult ? std::move(r) : nullptr;
}

}  // namespace quillon::db::sqlite
