#include "forms/guid_generator.hpp"

#include <pthread.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/raise.hpp"

namespace quillon {

namespace {

constexpr std::string_view kSource = "quillon.GUIDGenerator";

// Fills `out` from the kernel's random source; fails only when the kernel refuses.
void RandomBytes(unsigned char* out, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Raise(err::kInternal, std::string("The system's random source failed: ") + std::strerror(errno), kSource);
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
}

// Counts the forks of the process: a child must not hand out the bytes its parent buffered,
// which the parent hands out too.
std::atomic<uint64_t> g_forks{0};

// The calling thread's bytes from the kernel's random source, fetched 32 GUIDs at a time so
// that a form costs no system call of its own. Bytes handed out are wiped from the buffer.
struct RandomPool {
  unsigned char bytes[512];
  size_t used = sizeof bytes;  // empty until the first GUID
  uint64_t forks = 0;

  void Take(unsigned char* out, size_t n) {
    static const bool watched = [] {
      pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
      return true;
    }();
    (void)watched;
    const uint64_t now = g_forks.load(std::memory_order_relaxed);
    if (used + n > sizeof bytes || forks != now) {
      RandomBytes(bytes, sizeof bytes);
      used = 0;
      forks = now;
    }
    std::memcpy(out, bytes + used, n);
    explicit_bzero(bytes + used, n);
    used += n;
  }
};

thread_local RandomPool t_pool;

}  // namespace

std::string NewGuidString(std::string_view remove) {
  unsigned char b[16];
  t_pool.Take(b, sizeof b);
  // The first 48 bits are the Unix time in milliseconds, so GUIDs made one after another sort
  // one after another and a new form's rows go at the end of the FormGuid indexes, not at a
  // random place in them (which writes several more pages per form). 74 bits stay random.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x70);  // version 7: Unix time and random bits
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool removed[256] = {};
  for (char c : remove) removed[static_cast<unsigned char>(c)] = true;
  char text[38];
  size_t n = 0;
  auto put = [&](char c) {
    text[n] = c;
    n += removed[static_cast<unsigned char>(c)] ? 0 : 1;
  };
  put('{');
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) put('-');
    put(kHex[b[i] >> 4]);
    put(kHex[b[i] & 0x0F]);
  }
  put('}');
  explicit_bzero(b, sizeof b);
  return std::string(text, n);
}

}  // namespace quillon
