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
  if (!free_.wait_for(hold, timeout, [this] { return !taken_; })) return false;
  taken_ = true;
  return true;
}

void WriteGate::Leave() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    taken_ = false;
  }
  free_.notify_one();
}

bool WriteGate::CheckpointSoon() {
  {
    std::lock_guard<std::mutex> hold(checkpointLock_);
    if (checkpointerFailed_ || stopping_) return false;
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
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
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
    // PASSIVE: copies what no reader still needs and waits for no one.
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    hold.lock();
  }
  hold.unlock();
  sqlite3_close_v2(db);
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
