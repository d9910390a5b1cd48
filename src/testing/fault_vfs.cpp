/*
 * Puts a layer over SQLite's "unix" VFS that passes calls on to it and can make a chosen read,
 * write, sync or lock fail. Open wraps each file and marks whether its name starts with the
 * watched prefix; the wrapper's methods ask Fails before they reach the real file. The test's side
 * and SQLite's side meet in the shared state g: Arm sets the fault, Fails counts calls and
 * triggers it, Fired reports it. Install must run before a database is opened, and Watch before
 * the files it should cover are opened.
 */
#include "testing/fault_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace quillon::testing {
namespace {

// The counted operations; a Full fault fails writes.
enum Op { kRead, kWrite, kSync, kLock, kOps };

// Full maps to the write operation, so both kinds share one counter and differ only in the error
// code that Write returns.
Op OpOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::Read:
      return kRead;
    case FaultKind::Write:
    case FaultKind::Full:
      return kWrite;
    case FaultKind::Sync:
      return kSync;
    case FaultKind::Lock:
      return kLock;
  }
  return kRead;
}

// Shared by the threads doing I/O and the one controlling the fault. The numbers are atomics; the
// string cannot be, so it has the mutex.
struct State {
  sqlite3_vfs* real = nullptr;
  std::mutex mutex;  // guards prefix
  std::string prefix;
  std::atomic<int> counts[kOps] = {};
  std::atomic<bool> armed{false}, sticky{false}, fired{false};
  std::atomic<int> kind{0}, at{0};
};
State g;

// The shim's file: a header, then the real VFS's file in the same allocation.
struct FaultFile {
  // Must stay the first member: SQLite holds a pointer to this base, and the casts back to
  // FaultFile rely on both having the same address.
  sqlite3_file base;
  sqlite3_file* real;
  bool watched;
};
// Rounds the header up to a multiple of 16 so that the real file behind it is suitably aligned. A
// 24-byte header gives (24 + 15) & ~15 = 32.
constexpr int kHeader = (sizeof(FaultFile) + 15) & ~15;

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Counts a call of `op` on a watched file; true when the armed fault fails it.
bool Fails(sqlite3_file* f, Op op) {
  if (!reinterpret_cast<FaultFile*>(f)->watched) return false;
  // Counts from 1, and also while no fault is armed, so a run without faults tells how many calls
  // there are to fail.
  const int n = ++g.counts[op];
  if (!g.armed || OpOf(static_cast<FaultKind>(g.kind.load())) != op) return false;
  const int at = g.at;
  // With at = 3, the third call fails and the fourth succeeds; a sticky fault fails the fourth and
  // later ones too.
  if (n == at || (g.sticky && n > at)) {
    g.fired = true;
    return true;
  }
  return false;
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  if (Fails(f, kRead)) return SQLITE_IOERR_READ;
  return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}
int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  // Returns before the real write, so no part of the data reaches the file.
  if (Fails(f, kWrite))
    return static_cast<FaultKind>(g.kind.load()) == FaultKind::Full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  return Real(f)->pMethods->xWrite(Real(f), buf, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) {
  if (Fails(f, kSync)) return SQLITE_IOERR_FSYNC;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) {
  if (Fails(f, kLock)) return SQLITE_IOERR_LOCK;
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  // Releasing a shared-memory lock comes through here too, but only taking one is counted. It
  // shares its counter with Lock.
  if ((flags & SQLITE_SHM_LOCK) && Fails(f, kLock)) return SQLITE_IOERR_LOCK;
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
// Memory-mapped pages are read through this call and not through Read, so Read faults and counts
// do not cover them.
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** p) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), offset, p); }

// One table per version of the real file's methods, each forwarding exactly what it has.
sqlite3_io_methods MethodsFor(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = Close;
  m.xRead = Read;
  m.xWrite = Write;
  m.xTruncate = Truncate;
  m.xSync = Sync;
  m.xFileSize = FileSize;
  m.xLock = Lock;
  m.xUnlock = Unlock;
  m.xCheckReservedLock = CheckReservedLock;
  m.xFileControl = FileControl;
  m.xSectorSize = SectorSize;
  m.xDeviceCharacteristics = DeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = ShmMap;
    m.xShmLock = ShmLock;
    m.xShmBarrier = ShmBarrier;
    m.xShmUnmap = ShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = Fetch;
    m.xUnfetch = Unfetch;
  }
  return m;
}
// Open files point into this table, so it has to outlive them. Version n is at index n - 1.
const sqlite3_io_methods kMethods[] = {MethodsFor(1), MethodsFor(2), MethodsFor(3)};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<FaultFile*>(file);
  // SQLite calls xClose after a failed open if this pointer is set, so it stays null until the
  // real open has succeeded.
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
  f->real->pMethods = nullptr;
  {
    std::lock_guard lock(g.mutex);
    // Journal and WAL names begin with the database's name, so its path as prefix covers them too.
    // Temporary files without a name are not watched, and an empty prefix watches nothing.
    f->watched = name && !g.prefix.empty() && std::strncmp(name, g.prefix.c_str(), g.prefix.size()) == 0;
  }
  const int rc = g.real->xOpen(g.real, name, f->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    return rc;
  }
  const int version = f->real->pMethods->iVersion;
  // Versions outside the table are clamped: 0 uses the first entry and 4 the third.
  f->base.pMethods = &kMethods[version < 1 ? 0 : version > 3 ? 2 : version - 1];
  return SQLITE_OK;
}

// Everything else is the real VFS's, called with the real VFS (it keeps its state there).
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g.real->xDelete(g.real, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g.real->xAccess(g.real, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g.real->xFullPathname(g.real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g.real->xDlOpen(g.real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g.real->xDlError(g.real, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g.real->xDlSym(g.real, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g.real->xDlClose(g.real, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g.real->xRandomness(g.real, n, out); }
int Sleep(sqlite3_vfs*, int micro) { return g.real->xSleep(g.real, micro); }
int CurrentTime(sqlite3_vfs*, double* out) { return g.real->xCurrentTime(g.real, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g.real->xGetLastError(g.real, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g.real->xCurrentTimeInt64(g.real, out); }

sqlite3_vfs g_vfs{};

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Read:
      return "read";
    case FaultKind::Write:
      return "write";
    case FaultKind::Sync:
      return "sync";
    case FaultKind::Lock:
      return "lock";
    case FaultKind::Full:
      return "full disk";
  }
  return "?";
}

FaultVfs& FaultVfs::Install() {
  static FaultVfs vfs = [] {
    g.real = sqlite3_vfs_find("unix");
    if (!g.real || g.real->iVersion < 2) throw std::runtime_error("no unix VFS of version 2 or later");
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes for each file, which leaves room for the header and the
    // real file behind it.
    g_vfs.szOsFile = kHeader + g.real->szOsFile;
    g_vfs.mxPathname = g.real->mxPathname;
    g_vfs.zName = "quillon-faults";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // The 1 makes this the default VFS, so connections that name no VFS go through it.
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register the fault VFS");
    return FaultVfs();
  }();
  return vfs;
}

void FaultVfs::Watch(const std::string& prefix) {
  std::lock_guard lock(g.mutex);
  g.prefix = prefix;
}

void FaultVfs::Reset() {
  Disarm();
  for (auto& c : g.counts) c = 0;
}

void FaultVfs::Arm(FaultKind kind, int n, bool sticky) {
  // Disarmed first and armed last, so a call that starts in between does not meet a half-set
  // fault. The counters restart, which makes n relative to this point.
  g.armed = false;
  for (auto& c : g.counts) c = 0;
  g.kind = static_cast<int>(kind);
  g.at = n;
  g.sticky = sticky;
  g.fired = false;
  g.armed = true;
}

// The counters and the fired flag keep their values, so they can still be read after disarming.
void FaultVfs::Disarm() { g.armed = false; }

int FaultVfs::Calls(FaultKind kind) const { return g.counts[OpOf(kind)]; }

bool FaultVfs::Fired() const { return g.fired; }

}  // namespace quillon::testing
