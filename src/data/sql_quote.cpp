// Apostrophe doubling for values spliced into SQL text between apostrophes.
#include "data/data_helpers.hpp"

namespace quillon {

std::string SqlQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace quillon
