// Private header: whole-file reads and atomic replacement, for the stand-ins that keep their
// data in small text files (INI files, the registry file).
//
// Contract: any thread may call these. Replace writes a temporary file beside the target,
// flushes it to disk and renames it over the target, so a reader sees the old content or the
// new, never a part; the target's permission bits are kept. Writers of the same file within
// the process are serialised by the lock WriteLock returns.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace quillon::platform::files {

// Files larger than this are not read (nullopt): the stand-ins' files are small.
inline constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;

enum class ReadStatus { kRead, kMissing, kUnreadable };
struct ReadResult {
  ReadStatus status;
  std::string bytes;
};
// The file's bytes; kMissing when it does not exist, kUnreadable when it exists but cannot
// be read in full (no rights, a directory, too large).
ReadResult Read(const std::string& path);

// Replaces (or creates) the file at `path` with `bytes`; false when that is not possible
// (missing directory, no rights). A symbolic link is followed: its target is replaced.
bool Replace(const std::string& path, const std::string& bytes);

// The process-wide lock of read-modify-write cycles on the stand-ins' files.
std::unique_lock<std::mutex> WriteLock();

}  // namespace quillon::platform::files
