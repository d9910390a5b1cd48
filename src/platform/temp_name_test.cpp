/*
 * Checks the shape of the names, and that neither repeated calls nor separate threads all give the
 * same result.
 */
#include "platform/temp_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/regex.hpp"

namespace quillon::platform {
namespace {

TEST(TempName, RadFiveHexDigitsTmp) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string name = TempName();
    EXPECT_TRUE(RegexTest("^rad[0-9A-F]{5}\\.tmp$", name, {false, false})) << name;
    seen.insert(name);
  }
  // Asks for just two distinct names, since a repeat among 200 draws from 2^20 values is
  // legitimate.
  EXPECT_GT(seen.size(), 1u) << "the digits are random";
}

TEST(TempName, ThreadsDrawFromTheirOwnGenerators) {
  // Generators seeded alike would give every thread the same sequence.
  std::vector<std::vector<std::string>> names(8);
  std::vector<std::thread> threads;
  for (auto& list : names)
    threads.emplace_back([&list] {
      for (int i = 0; i < 4; ++i) list.push_back(TempName());
    });
  // Each thread fills its own list; the joins finish those writes before names is read.
  for (auto& t : threads) t.join();
  std::set<std::vector<std::string>> sequences(names.begin(), names.end());
  EXPECT_GT(sequences.size(), 1u);
}

}  // namespace
}  // namespace quillon::platform
