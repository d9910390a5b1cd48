// Private header: the writers of one database file within this process take turns at a
// gate before they ask SQLite for the file's write lock, and leave checkpoints to a thread of
// the gate.
//
// SQLite's lock is a file lock that a waiting connection can only poll: a waiter sleeps, and
// the lock stands free while it sleeps. Connections of one process instead wait at the file's
// gate, which wakes the next writer as soon as the lock is given back. The gate only orders
// this process's writers; SQLite's lock stays what protects the file, and a writer of another
// process is still waited for by the busy handler.
//
// A checkpoint copies the -wal file's pages into the database and syncs both: milliseconds
// that SQLite by default spends inside the COMMIT that crossed its threshold. The gate's
// checkpointer thread, on its own connection, runs them instead, so no writer (and none of
// the writers waiting behind it) waits for one.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace quillon::db::sqlite {

// A flag under a mutex, not a held mutex: a connection may end its transaction on another
// thread than the one that began it. Waiters sleep on condition variables, woken at once.
class WriteGate {
 public:
  explicit WriteGate(std::string path) : path_(std::move(path)) {}
  ~WriteGate();
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  // Takes the gate, waiting at most `timeout`; false when it stayed taken.
  bool Take(std::chrono::milliseconds timeout);
  void Leave();
  // Asks the checkpointer for a passive checkpoint of the file (started on first use), when the
  // -wal file holds `frames` and no checkpoint was asked for in the last `every` frames; false
  // when it cannot run one (its connection could not be opened), and the caller checkpoints.
  bool CheckpointSoon(int frames, int every);

 private:
  void Checkpoints();

  const std::string path_;
  // Waiters queue in order of arrival and the gate passes straight to the first of them, so a
  // writer that leaves and asks again at once cannot keep the others (the checkpointer) out.
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };
  std::mutex lock_;
  std::deque<Waiter*> queue_;
  bool taken_ = false;

  std::mutex checkpointLock_;
  std::condition_variable checkpointWanted_;
  bool checkpointDue_ = false;
  int askedAt_ = -1;  // frames in the -wal file when a checkpoint was last asked for
  bool stopping_ = false;
  bool checkpointerFailed_ = false;
  std::thread checkpointer_;
  pid_t checkpointerProcess_ = 0;
};

// A passive checkpoint of the connection's main database: copies what no reader still needs
// and waits for no one. SQLite's result code.
int PassiveCheckpoint(sqlite3* db);

// The gate of the file with this device and inode (at `path`), shared by every connection to
// it in the process while one of them holds it.
std::shared_ptr<WriteGate> GateFor(dev_t device, ino_t inode, const std::string& path);

}  // namespace quillon::db::sqlite
