// Private header: the writers of one database file within this process take turns at a
// mutex before they ask SQLite for the file's write lock.
//
// SQLite's lock is a file lock that a waiting connection can only poll: a waiter sleeps, and
// the lock stands free while it sleeps. Connections of one process instead wait at the file's
// gate, which wakes the next writer as soon as the lock is given back. The gate only orders
// this process's writers; SQLite's lock stays what protects the file, and a writer of another
// process is still waited for by the busy handler.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillon::db::sqlite {

// A flag under a mutex, not a held mutex: a connection may end its transaction on another
// thread than the one that began it. Waiters sleep on a condition variable, woken at once.
class WriteGate {
 public:
  // Takes the gate, waiting at most `timeout`; false when it stayed taken.
  bool Take(std::chrono::milliseconds timeout);
  void Leave();

 private:
  std::mutex lock_;
  std::condition_variable free_;
  bool taken_ = false;
};

// The gate of the file with this device and inode, shared by every connection to it in the
// process while one of them holds it.
std::shared_ptr<WriteGate> GateFor(dev_t device, ino_t inode);

}  // namespace quillon::db::sqlite
