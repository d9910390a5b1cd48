// Fuzzes the card check: any number, type and expiry texts must give "True" or a list of the
// known messages, or fail with a type mismatch or overflow of the expiry; nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <quillon/quillon.hpp>

#include "utilities/cccheck.hpp"

namespace {

// Splits the input at NUL bytes into four fields (missing ones are empty).
std::vector<std::string> Fields(const uint8_t* data, size_t size) {
  std::vector<std::string> f(4);
  size_t k = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && k < 3) {
      ++k;
      continue;
    }
    f[k].push_back(static_cast<char>(data[i]));
  }
  return f;
}

bool KnownAnswer(std::string_view answer) {
  if (answer == "True") return true;
  static const std::string_view kMessages[] = {"Wrong card type", "Wrong length", "Wrong checksum", "Unknown cardtype",
                                               "Invalid expiry date"};
  size_t next = 0;  // messages appear in this order, each at most once
  while (!answer.empty()) {
    size_t end = answer.find(';');
    std::string_view part = answer.substr(0, end);
    bool found = false;
    for (; next < 5 && !found; ++next) found = part == kMessages[next];
    if (!found) return false;
    if (end == std::string_view::npos) break;
    answer.remove_prefix(end + 1);
    if (answer.empty()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = Fields(data, size);
  quillon::cccheck check;
  try {
    std::string answer = check.fCheckCC(f[0], f[1], f[2], f[3]);
    if (!KnownAnswer(answer)) std::abort();
  } catch (const quillon::Error& e) {
    if (e.number() != quillon::err::kTypeMismatch && e.number() != quillon::err::kOverflow) std::abort();
  }
  return 0;
}
