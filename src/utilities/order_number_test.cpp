/*
 * Checks the shape of an order number under a fixed clock, then calls the order number and regular
 * expression classes from twelve threads at once. Objects are created by name and called through
 * Invoke, so registration and dispatch are covered too.
 */
#include "utilities/order_number.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/regional.hpp"
#include "platform/regex.hpp"

namespace quillon {
namespace {

std::string OrderId() { return CreateObject("quillon.orderNumber")->Invoke("GetOrderId").ToString(); }

bool Matches(const std::string& pattern, const std::string& text) {
  // Both options are off, so the class [0-9A-F] in the patterns accepts upper-case digits only.
  return platform::RegexTest(pattern, text, {false, false});
}

TEST(OrderNumber, HexDigitsThenDateAndTimeDigits) {
  {
    regional::ScopedClock clock(Variant("22/12/2026 17:53:01").ToDate());
    std::string id = OrderId();
    EXPECT_TRUE(Matches("^[0-9A-F]{5}22122026175301$", id)) << id;
  }
  {
    // At midnight the general date format leaves the time out.
    regional::ScopedClock clock(Variant("01/02/2027").ToDate());
    std::string id = OrderId();
    EXPECT_TRUE(Matches("^[0-9A-F]{5}01022027$", id)) << id;
  }
}

// Pages use these classes from many request threads at once; nothing may be shared.
TEST(OrderNumber, ManyThreadsWithRegExAndOrderNumberAtOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([t, &failures] {
      // Each thread sets a clock of its own; an identifier showing another thread's time would
      // miss the expected tail and count as a failure.
      regional::ScopedClock clock(
          Variant("0" + std::to_string(t % 9 + 1) + "/03/2026 08:0" + std::to_string(t % 10) + ":00").ToDate());
      auto re = CreateObject("quillon.RegEx");
      auto order = CreateObject("quillon.orderNumber");
      // Thread 9 runs at 01/03/2026 08:09:00 and expects the tail "01032026080900".
      std::string expectedTail = "0" + std::to_string(t % 9 + 1) + "03202608" + "0" + std::to_string(t % 10) + "00";
      for (int i = 0; i < 200; ++i) {
        std::string id = order->Invoke("GetOrderId").ToString();
        // The lower-case class still matches upper-case digits because TestRegExp ignores letter
        // case.
        std::vector<Variant> args{Variant("^[0-9a-f]{5}" + expectedTail + "$"), Variant(id)};
        if (re->Invoke("TestRegExp", CallKind::Method, args).ToString() != "1") ++failures;
        // No identifier contains an x, so these seven alternating patterns must answer "0".
        std::vector<Variant> miss{Variant("^x{" + std::to_string(i % 7 + 1) + "}$"), Variant(id)};
        if (re->Invoke("TestRegExp", CallKind::Method, miss).ToString() != "0") ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quillon
