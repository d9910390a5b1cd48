#include "db/sqlite/sqlite_write_gate.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace quillon::db::sqlite {

WriteGate::~WriteGate() {
  {
    std::lock_guard<std::mutex> hold(checkpointLock_);
    stopping_ = true;
  }
  checkpointWanted_.notify_one();
  if (!checkpointer_.joinable()) return;
  // A child process made by fork() has the gate but not the thread.
  if (getpid() == checkpointerProcess_)
    checkpointer_.join();
  else
    checkpointer_.detach();
}

bool WriteGate::Take(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!taken_ && queue_.empty()) {
    taken_ = true;
    return true;
  }
  Waiter me;
  queue_.push_back(&me);
  if (me.turn.wait_for(hold, timeout, [&] { return me.granted; })) return true;
  std::erase(queue_, &me);
  return false;
}

void WriteGate::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  if (queue_.empty()) {
    taken_ = false;
    return;
  }
  // The gate stays taken, now by the first waiter.
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  next->turn.notify_one();
}

bool WriteGate::CheckpointSoon(int frames, int every) {
  {
    std::lock_guard<std::mutex> hold(checkpointLock_);
    if (checkpointerFailed_ || stopping_) return false;
    // Once per `every` frames written, not after each commit: while readers keep it in use,
    // the file does not start again from its beginning and stays above the threshold.
    if (frames >= askedAt_ && frames < askedAt_ + every) return true;
    askedAt_ = frames;
    checkpointDue_ = true;
    if (!checkpointer_.joinable()) {
      checkpointerProcess_ = getpid();
      checkpointer_ = std::thread([this] { Checkpoints(); });
    }
  }
  checkpointWanted_.notify_one();
  return true;
}

void WriteGate::Checkpoints() {
  sqlite3* db = nullptr;
  // A connection knows the file is in WAL mode, which a checkpoint needs, once it has read it.
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    std::lock_guard<std::mutex> hold(checkpointLock_);
    checkpointerFailed_ = true;
    return;
  }
  std::unique_lock<std::mutex> hold(checkpointLock_);
  while (true) {
    checkpointWanted_.wait(hold, [this] { return checkpointDue_ || stopping_; });
    if (stopping_) break;
    checkpointDue_ = false;
    hold.unlock();
    // Writers go on during the first checkpoint. The -wal file starts again from its beginning only when a writer
    // begins after a checkpoint that copied every frame, before anything more is written: the frames written meanwhile
    // are copied holding the gate, and the next writer through it starts the file anew.
    if (PassiveCheckpoint(db) == SQLITE_OK && Take(std::chrono::milliseconds(1000))) {
      PassiveCheckpoint(db);
      Leave();
    }
    hold.lock();
  }
  hold.unlock();
  sqlite3_close_v2(db);
}

int PassiveCheckpoint(sqlite3* db) {
  return sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::shared_ptr<WriteGate> GateFor(dev_t device, ino_t inode, const std::string& path) {
  static std::mutex lock;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<WriteGate>> gates;
  std::lock_guard<std::mutex> hold(lock);
  std::shared_ptr<WriteGate> gate = gates[{device, inode}].lock();
  if (!gate) {
    // Gates of files no connection holds any more are dropped as new ones are made.
    std::erase_if(gates, [](const auto& entry) { return entry.second.expired(); });
    gate = std::make_shared<WriteGate>(path);
    gates[{device, inode}] = gate;
  }
  return gate;
}

}  // namespace quillon::db::sqlite
