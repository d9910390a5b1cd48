/*
 * Writes one 20-bit random draw as five hex digits, from a generator that each thread seeds once,
 * on its first call.
 */
#include "platform/temp_name.hpp"

#include <array>
#include <random>

namespace quillon::platform {

namespace {

std::mt19937& ThreadGenerator() {
  thread_local std::mt19937 gen = [] {
    std::random_device rd;
    std::array<std::random_device::result_type, 8> words;
    for (auto& w : words) w = rd();
    std::seed_seq seq(words.begin(), words.end());
    return std::mt19937(seq);
  }();
  return gen;
}

}  // namespace

std::string TempName() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::uniform_int_distribution<unsigned> digits(0, 0xFFFFF);
  unsigned value = digits(ThreadGenerator());
  std::string name = "rad";
  // Highest digit first, leading zeros kept: the value 0x4F0 gives "004F0".
  for (int shift = 16; shift >= 0; shift -= 4) name.push_back(kHex[(value >> shift) & 0xF]);
  name += ".tmp";
  return name;
}

}  // namespace quillon::platform
