/*
 * Reads whole files into strings and replaces them by way of a temporary file and a rename. A
 * caller that changes a file takes the lock from WriteLock, calls Read and hands the new content
 * to Replace while it still holds the lock; neither function takes the lock itself. Failed system
 * calls come back as a status or as false.
 */
#include "platform/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace quillon::platform::files {

namespace fs = std::filesystem;

ReadResult Read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT || errno == ENOTDIR ? ReadStatus::kMissing : ReadStatus::kUnreadable, {}};
  struct stat st {};
  ReadResult r{ReadStatus::kUnreadable, {}};
  // The size is checked before the resize, so a file over the limit costs no allocation.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes) {
    r.bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < r.bytes.size()) {
      const ssize_t got = ::read(fd, r.bytes.data() + done, r.bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    // A file that grew or shrank while it was read is taken as far as it was read.
    r.bytes.resize(done);
    r.status = ReadStatus::kRead;
  }
  ::close(fd);
  return r;
}

bool Replace(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path target = fs::path(path);
  if (fs::is_symlink(target, ec)) {
    // rename would replace the link itself, so the link is resolved first; the temporary file then
    // lies beside the real file too.
    target = fs::weakly_canonical(target, ec);
    if (ec) return false;
  }
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // rename cannot cross file systems, hence a temporary name in the target's own directory.
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  struct stat st {};
  // mkostemp gives only the owner access, so the mode is set explicitly: the old file's bits, or
  // 0644 for a new file.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close stands on the left so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(name.data(), target.c_str()) == 0) return true;
  ::unlink(name.data());
  return false;
}

std::unique_lock<std::mutex> WriteLock() {
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

}  // namespace quillon::platform::files
