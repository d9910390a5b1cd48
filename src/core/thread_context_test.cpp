#include "core/thread_context.hpp"

#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

namespace quillon {
namespace {

// What one request leaves on the thread: every field a page or the library sets.
void SetEverything() {
  ThreadContext& c = ThreadContext::Current();
  c.ConnectionString = "Data Source=/tmp/a.db";
  c.SysDebug = true;
  c.OnErrorOnly = true;
  c.RemoteHostIP = "192.0.2.10";
  c.TextID = 3;
  c.Snapshots[0].id = 7;
  c.NextSnapshot = 1;
  c.LabelModeOffId = 4;
  c.LabelModeOffVersion = 5;
}

void ExpectInitial() {
  const ThreadContext& c = ThreadContext::Current();
  EXPECT_EQ(c.ConnectionString, "");
  EXPECT_FALSE(c.SysDebug);
  EXPECT_FALSE(c.OnErrorOnly);
  EXPECT_EQ(c.RemoteHostIP, "");
  EXPECT_EQ(c.TextID, 0);
  EXPECT_FALSE(c.DictShowText);
  EXPECT_FALSE(c.DictWebConfig);
  EXPECT_FALSE(c.ReportConnection);
  EXPECT_EQ(c.Snapshots[0].id, 0u);
  EXPECT_EQ(c.NextSnapshot, 0u);
  EXPECT_EQ(c.LabelModeOffId, 0u);
  EXPECT_EQ(c.LabelModeOffVersion, 0u);
}

TEST(RequestScope, BeginsAndEndsWithTheInitialContext) {
  SetEverything();
  {
    RequestScope request;
    ExpectInitial();
    SetEverything();
  }
  ExpectInitial();
  // The record stays the calling thread's own one.
  EXPECT_EQ(&ThreadContext::Current(), &ThreadContext::Current());
  SetEverything();
  RequestScope::ResetThreadContext();
  ExpectInitial();
}

}  // namespace
}  // namespace quillon
