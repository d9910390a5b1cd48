#include "forms/guid_generator.hpp"

#include <sys/random.h>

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

}  // namespace

std::string NewGuidString(std::string_view remove) {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  text += '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 0x0F];
  }
  text += '}';
  if (remove.empty()) return text;
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (remove.find(c) == std::string_view::npos) kept += c;
  return kept;
}

}  // namespace quillon
