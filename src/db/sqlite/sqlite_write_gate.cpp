#include "db/sqlite/sqlite_write_gate.hpp"

#include <map>
#include <utility>

namespace quillon::db::sqlite {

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

std::shared_ptr<WriteGate> GateFor(dev_t device, ino_t inode) {
  static std::mutex lock;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<WriteGate>> gates;
  std::lock_guard<std::mutex> hold(lock);
  std::weak_ptr<WriteGate>& slot = gates[{device, inode}];
  std::shared_ptr<WriteGate> gate = slot.lock();
  if (!gate) {
    // Gates of files no connection holds any more are dropped as new ones are made.
    std::erase_if(gates, [](const auto& entry) { return entry.second.expired(); });
    gate = std::make_shared<WriteGate>();
    gates[{device, inode}] = gate;
  }
  return gate;
}

}  // namespace quillon::db::sqlite
