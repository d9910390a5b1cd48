// The context setters that address and MailMerge share: both write the calling thread's one
// record, and each thread has its own.
#include "merge/mailmerge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/thread_context.hpp"

namespace quillon {
namespace {

TEST(ThreadContextTest, SettersShareOneRecordPerThread) {
  auto a = CreateObject("quillon.address");
  auto b = CreateObject("QUILLON.ADDRESS");
  auto m = CreateObject("quillon.MailMerge");
  std::vector<Variant> cs{Variant("Data Source=x.db")};
  a->Invoke("Connection", CallKind::Method, cs);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "Data Source=x.db");
  std::vector<Variant> empty{Variant("")};
  b->Invoke("Connection", CallKind::Method, empty);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "");
  std::vector<Variant> on{Variant(true)};
  m->Invoke("SysDebug", CallKind::Method, on);
  EXPECT_TRUE(ThreadContext::Current().SysDebug);
  std::vector<Variant> off{Variant(false)};
  m->Invoke("SysDebug", CallKind::Method, off);
  EXPECT_EQ(a->Invoke("LastError", CallKind::PropertyGet).ToString(), "");
}

TEST(ThreadContextTest, EachThreadHasItsOwnRecord) {
  constexpr int kThreads = 32;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      auto first = CreateObject("quillon.address");
      auto second = CreateObject("quillon.MailMerge");
      if (!ThreadContext::Current().ConnectionString.empty() || ThreadContext::Current().TextID != 0) ++mismatches;
      for (int i = 0; i < 200; ++i) {
        std::vector<Variant> cs{Variant("Data Source=" + std::to_string(t) + "-" + std::to_string(i))};
        first->Invoke("Connection", CallKind::Method, cs);
        std::vector<Variant> id{Variant(int32_t(t * 1000 + i))};
        second->Invoke("TextID", CallKind::Method, id);
        std::this_thread::yield();
        const ThreadContext& c = ThreadContext::Current();
        if (c.ConnectionString != cs[0].ToString() || c.TextID != t * 1000 + i) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quillon
