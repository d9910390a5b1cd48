// Private header: a connection of the embedded backend, one SQLite database file opened by
// one thread at a time. It keeps the translations and prepared statements of recently run
// SQL texts (keyed by the exact text, or by the shape of statements that differ only in their
// literals) and the declared column types of the tables it met, all valid for one version of
// the database's schema.
#pragma once

#include <array>
#include <chrono>

#include <sys/types.h>

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/database.hpp"
#include "db/sqlite/sqlite_batch.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_literal_inserts.hpp"
#include "db/sqlite/sqlite_shapes.hpp"
#include "db/sqlite/sqlite_result.hpp"
#include "db/sqlite/sqlite_translator.hpp"
#include "db/sqlite/sqlite_write_gate.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::db::sqlite {

class SqliteConnection final : public Connection, public Schema {
 public:
  // Opens the existing database "Data Source=<path>" ("Mode=ReadOnly": read-only); see sqlite_files.hpp.
  explicit SqliteConnection(const std::string& connectionString);
  ~SqliteConnection() override;

  std::unique_ptr<Result> Execute(std::string_view sql, Cursor cursor = Cursor::ForwardOnly) override;
  std::unique_ptr<Result> CallProcedure(const std::string& name, std::vector<Parameter>& params,
                                        bool wantResult) override;
  void Close() override;
  std::string_view Backend() const override { return "sqlite"; }
  bool Reusable() override;
  // The file at the connection's path is still the one it opened (same device and inode).
  bool StillCurrent() override;
  // BEGIN IMMEDIATE: the database's write lock, waiting up to the busy timeout. Every
  // resource is held by it, as the lock covers the whole file.
  void BeginExclusive(std::string_view resource) override;
  // COMMIT (rolled back when it fails) or ROLLBACK; nothing when no transaction is open.
  void EndTransaction(bool commit) override;
  bool OneWriterAtATime() const override { return true; }

  const TableInfo* Table(std::string_view name) override;

  sqlite3* Handle() const { return db_; }

 private:
  // Busy handler: waits for another connection's lock in short steps up to the busy timeout.
  static int WaitForLock(void* self, int attempt);
  int busyTimeoutMs_ = 5000;
  std::chrono::steady_clock::time_point busySince_;

  // The file's write gate (sqlite_write_gate.hpp), taken before a statement or transaction
  // that may write, waiting up to the busy timeout, and given back once no transaction is open.
  void TakeGate();
  void LeaveGate();
  struct GateExit {
    SqliteConnection* c;
    ~GateExit() { c->LeaveGate(); }
  };
  std::shared_ptr<WriteGate> gate_;
  bool gateHeld_ = false;
  // The -wal file's frames after this connection's last commit (SQLite's WAL hook). A commit
  // leaving at least kCheckpointFrames (SQLite's own threshold) has the gate's thread
  // checkpoint, so that the checkpoint's writes and syncs hold up no writer; one leaving
  // checkpointInlineFrames_ (setting sqlite_wal_frames_limit) checkpoints itself after giving
  // the gate back, which bounds the file.
  static int WalCommitted(void* self, sqlite3* db, const char* name, int frames);
  static constexpr int kCheckpointFrames = 1000;
  int checkpointInlineFrames_ = 16000;
  int walFrames_ = 0;
  struct Piece {
    std::vector<Token> tokens;  // read from `source` when first needed, if empty
    std::string source;
    bool translated = false;
    Statement statement;
    std::shared_ptr<PreparedStatement> prepared;
  };
  struct Batch {
    std::vector<Piece> pieces;
    std::vector<Step> steps;  // what runs, in order (sqlite_batch.hpp)
    std::vector<Variable> variables;
    bool parameters = false;  // some piece reads a variable or @@ROWCOUNT
    bool writes = false;      // some statement changes data or schema
    bool controls = false;    // the batch manages transactions itself
  };
  // The values of a batch's variables and its @@ROWCOUNT while it runs.
  struct Run {
    std::vector<VariableValue> values;
    int64_t rowCount = 0;
  };

  // The batch kept under `key` (an exact text, or with `shaped` a shape: the two are apart, as
  // a text may read like a shape), made the most recently used; nullptr.
  std::shared_ptr<Batch> Cached(std::string_view key, bool shaped = false);
  std::shared_ptr<Batch> Lookup(std::string_view sql);
  // The batch of an INSERT's shape (sqlite_literal_inserts.hpp), its literals as parameters;
  // nullptr when the statement does not read as one statement with those literals.
  std::shared_ptr<Batch> LookupLiteralInsert(const LiteralInsert& insert, std::string_view sql);
  void Remember(std::string key, const std::shared_ptr<Batch>& batch, bool shaped = false);
  // Lookup through the shapes of statements (sqlite_shapes.hpp): a statement of a learned
  // shape is translated from its template; the first of a shape teaches it. A shape with
  // literals in values of conditions runs as the prepared statement its statements share,
  // `bound` receiving the values to bind.
  std::shared_ptr<Batch> LookupShaped(std::string_view sql, std::vector<VariableValue>& bound);
  // A batch of one statement already translated, from the text `sql`.
  static std::shared_ptr<Batch> TranslatedBatch(Statement statement, std::string_view sql);
  std::shared_ptr<Batch> LookupBound(const ShapeTemplate& shape, const ShapeText& text, std::string_view sql,
                                     std::vector<VariableValue>& bound);
  // The tests' checks (setting sqlite_shape_check): the template gives what the translator
  // gives, and the bound text's result columns are those of the text with its literals.
  void CheckTemplate(const ShapeTemplate& shape, const ShapeText& text, std::string_view sql);
  void CheckBoundColumns(const Statement& bound, const Statement& filled);
  // Whether a bound parameter plans as its literal would: SQLite built without value
  // statistics of indexes (STAT4), and a schema without partial indexes or indexes on
  // expressions, which a query uses only when its terms match theirs as written.
  bool BindingAllowed();
  int plainIndexes_ = -1;  // the schema has neither (1), has some (0), not looked at (-1)
  // Whether the text is among the last texts of learned shapes met (by hash: a collision only
  // keeps a statement that would not have been kept); records it when not.
  bool SeenBefore(std::string_view sql);
  std::array<size_t, 64> seen_{};
  size_t seenNext_ = 0;
  // Translates a piece not yet translated; a construct the engine cannot run throws.
  void Translate(Piece& piece);
  // Translates and prepares a piece; returns the statement to run (a fresh one when the
  // cached statement is busy), or nullptr for a statement that does nothing.
  std::shared_ptr<PreparedStatement> Prepare(Piece& piece);
  void AfterStep(const Piece& piece);
  // TRUNCATE TABLE: the table's next identity is the seed again.
  void ResetIdentity(const std::string& table);
  void SchemaChanged();
  // Drops what the connection knows of the schema when any connection changed it since the
  // last look (SQLite's schema version); true when it did. With `hold`, the read transaction
  // of the look stays open until ReleaseSchema, so that the statement run next reads the
  // version looked at without a transaction of its own.
  bool FollowSchema(bool hold = false);
  void ReleaseSchema();
  struct SchemaHold {
    SqliteConnection* c;
    ~SchemaHold() { c->ReleaseSchema(); }
  };
  // Forgets the translations of the batch's pieces from `from` on.
  static void Forget(Batch& batch, size_t from);
  // The first step of a piece's statement. A statement SQLite must prepare again (the schema
  // changed since it was prepared) is refused before it runs, then translated, prepared and
  // run anew; `ps` is the statement that ran.
  int FirstStep(Piece& piece, std::shared_ptr<PreparedStatement>& ps);
  // Runs a batch of more than one statement, or one that reads variables.
  std::unique_ptr<Result> ExecuteBatch(Batch& batch, Cursor cursor);
  static int Authorize(void* self, int action, const char*, const char*, const char*, const char*);
  void Exec(const char* sql);
  [[noreturn]] void Fail(int rc);
  void RecordFile();

  sqlite3* db_ = nullptr;
  bool broken_ = false;
  // The database file as opened: its name as SQLite resolved it, device and inode. Empty for
  // a database without a file (memory, temporary).
  std::string file_;
  dev_t fileDevice_ = 0;
  ino_t fileInode_ = 0;
  IdentityScope scope_;
  IdentityScope session_;  // @@IDENTITY: the identity the connection's last INSERT made, if any
  size_t cacheCapacity_ = 64;
  struct Kept {
    std::string key;
    bool shaped = false;
    std::shared_ptr<Batch> batch;
  };
  std::list<Kept> lru_;
  std::unordered_map<std::string_view, decltype(lru_)::iterator> index_, shapedIndex_;
  std::map<std::string, std::optional<TableInfo>, std::less<>> tables_;
  // Shapes met, by key: the template, or nullopt for a shape whose translation reads its literals.
  static constexpr size_t kShapesKept = 512;
  std::unordered_map<std::string, std::optional<ShapeTemplate>> shapes_;
  bool checkShapes_ = false;               // setting sqlite_shape_check: every template use is checked
  sqlite3_stmt* schemaVersion_ = nullptr;  // PRAGMA schema_version
  int knownSchema_ = -1;                   // the version tables_ and lru_ belong to
  bool schemaHeld_ = false;                // schemaVersion_ stepped and not reset (FollowSchema)
  bool stepping_ = false;                  // in FirstStep: a prepare now is a re-prepare
  bool reprepared_ = false;                // FirstStep refused one
  Run* run_ = nullptr;                     // the batch running: its values are bound to each statement
};

}  // namespace quillon::db::sqlite
