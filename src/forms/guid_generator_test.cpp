// GUIDs drawn from each thread's buffer of random bytes: no two threads and no forked child
// hand out the same GUID.
#include "forms/guid_generator.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace quillon
