// Private header: a walk over the characters of UTF-8 text that follows the rules of
// text::Decode (an invalid byte reads as U+FFFD and the walk moves on by one byte) without
// building the decoded text, for the digest and the encoder's long-text paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/text.hpp"

namespace quillon::utf8 {

// The character at byte offset i; advances i past it.
inline char32_t Next(std::string_view s, size_t& i) {
  char32_t c = 0;
  const size_t n = text::SequenceAt(s, i, &c);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  i += n;
  return c;
}

// True when every byte is below 0x80, so that bytes and characters coincide.
inline bool AllAscii(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= p[i];
  return (acc & 0x8080808080808080ULL) == 0;
}

}  // namespace quillon::utf8
