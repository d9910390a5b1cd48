// Test support: a SQLite VFS over the default "unix" one that makes a chosen I/O call fail.
//
// FaultVfs::Install() registers it once per process as SQLite's default VFS, so every
// connection opened afterwards (the library's pooled ones included) does its file I/O
// through it; nothing in libquillon knows of it. Until a fault is armed it only forwards and
// counts. Calls are counted per kind for the files whose path starts with the watched prefix
// (the test's database folder): reads, writes, syncs and locks (file locks and the WAL's
// shared-memory locks). Arm(kind, n) makes the n-th call of that kind from then on fail, and
// with `sticky` every later one too, as a disk that stays full or broken does:
//
//   Read     xRead          SQLITE_IOERR_READ
//   Write    xWrite         SQLITE_IOERR_WRITE
//   Sync     xSync          SQLITE_IOERR_FSYNC
//   Lock     xLock, xShmLock (taking a lock)   SQLITE_IOERR_LOCK
//   Full     xWrite         SQLITE_FULL, and xTruncate too while sticky
//
// Counting and arming are process-wide; the fault tests run on one thread.
#pragma once

#include <array>
#include <string>

namespace quillon::testing {

enum class FaultKind { Read, Write, Sync, Lock, Full };
inline constexpr std::array<FaultKind, 5> kFaultKinds{FaultKind::Read, FaultKind::Write, FaultKind::Sync,
                                                      FaultKind::Lock, FaultKind::Full};
const char* FaultKindName(FaultKind kind);

class FaultVfs {
 public:
  // The VFS, registered as the default on the first call.
  static FaultVfs& Install();

  // Counts and faults only the files under `prefix` (a folder path); empty: none.
  void Watch(const std::string& prefix);
  // Sets every count to 0 and disarms.
  void Reset();
  // The n-th call (1 = the next one) of `kind` fails, and with `sticky` every one after it.
  void Arm(FaultKind kind, int n, bool sticky);
  void Disarm();
  // Calls of `kind` since the last Reset or Arm; a Full fault counts writes.
  int Calls(FaultKind kind) const;
  // The armed fault has failed at least one call.
  bool Fired() const;

 private:
  FaultVfs() = default;
};

}  // namespace quillon::testing
