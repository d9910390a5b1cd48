// GUIDs drawn from each thread's buffer of random bytes: no two threads and no forked child
// hand out the same GUID; each begins with the time it was made.
#include "forms/guid_generator.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

TEST(GuidPool, ThreadsAndAForkedChildNeverRepeatAGuid) {
  // Threads that start at once fill their own buffers: none may give a GUID another gave.
  constexpr int kThreads = 8, kEach = 100;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(NewGuidString(""));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  for (const auto& list : drawn) seen.insert(list.begin(), list.end());
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));

  // This thread's buffer holds bytes now; a forked child must not hand out the ones the
  // parent hands out next.
  NewGuidString("");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string g = NewGuidString("");
    _exit(write(pipeEnds[1], g.data(), g.size()) == static_cast<ssize_t>(g.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  const std::string parents = NewGuidString("");
  char buffer[64];
  const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, 38);
  EXPECT_NE(std::string(buffer, 38), parents);
}

TEST(GuidPool, AGuidBeginsWithTheMillisecondItWasMade) {
  const auto msNow = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = msNow();
  const std::string first = NewGuidString("{}");
  const long long after = msNow();
  ASSERT_EQ(first.size(), 36u);
  // Twelve hex digits of time (the first two groups), version 7, variant 1.
  const long long stamped = std::strtoll((first.substr(0, 8) + first.substr(9, 4)).c_str(), nullptr, 16);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_EQ(first[14], '7');
  EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos) << first;
  // Made later, sorted later; made in the same millisecond, still different.
  const long long start = msNow();
  while (msNow() < start + 2) {
  }
  EXPECT_LT(first, NewGuidString("{}"));
  EXPECT_NE(NewGuidString("{}"), NewGuidString("{}"));
}

}  // namespace
}  // namespace quillon
