// DisplayAddressName through dispatch: parts trimmed and joined, county upper-cased, and the
// invalid-argument failure of a location without any of the three parts.
#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include "core/thread_context.hpp"

namespace quillon {
namespace {

// Puts SysDebug back to false when the scope ends, also when a failed assertion or an exception
// leaves the test early, so the setting does not carry into later tests on this thread.
struct DebugOff {
  ~DebugOff() { ThreadContext::Current().SysDebug = false; }
};

TEST(DisplayAddressName, JoinsTrimmedPartsWithUpperCaseCounty) {
  struct Case {
    const char *address1, *town, *county, *expected;
  } cases[] = {
      {"10 High Street", "Leeds", "west yorkshire", "10 High Street, Leeds, WEST YORKSHIRE"},
      {"  7 Quay Street ", "   ", "greater manchester", "7 Quay Street, GREATER MANCHESTER"},
      {"", "", "kent", "KENT"},
      {"", " York ", "", "York"},
      {"Flat 2, Mill House", "St. Ives", "", "Flat 2, Mill House, St. Ives"},
      {"Οδός Αθηνάς 5", "Αθήνα", "île-de-france", "Οδός Αθηνάς 5, Αθήνα, ÎLE-DE-FRANCE"},
  };
  auto a = CreateObject("quillon.address");
  // A part that trims to nothing adds no separator: "  7 Quay Street ", "   " and "greater
  // manchester" give "7 Quay Street, GREATER MANCHESTER".
  for (const Case& c : cases) {
    std::vector<Variant> args{c.address1, c.town, c.county};
    EXPECT_EQ(a->Invoke("DisplayAddressName", CallKind::Method, args).ToString(), c.expected) << c.address1;
    EXPECT_EQ(args[0].ToString(), c.address1) << "arguments are not written";
  }
}

TEST(DisplayAddressName, AllPartsBlankIsAnInvalidArgument) {
  DebugOff restore;
  auto a = CreateObject("quillon.address");
  // The spaces trim away, so no part is added and the name stays shorter than the two characters
  // of a separator.
  std::vector<Variant> blank{" ", "", "  "};
  ThreadContext::Current().SysDebug = false;
  try {
    a->Invoke("DisplayAddressName", CallKind::Method, blank);
    FAIL() << "expected error 5";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.description(), "Invalid procedure call or argument");
  }
  // With SysDebug false the error went to the caller and the trap's handler did not run, so
  // LastError is still empty.
  EXPECT_EQ(a->Invoke("LastError", CallKind::PropertyGet).ToString(), "");
  // With no argument at all the three parts count as empty.
  EXPECT_THROW(a->Invoke("DisplayAddressName"), Error);

  // With SysDebug true the same failure is handled inside the member: it returns an empty string
  // and puts number and description in LastError.
  ThreadContext::Current().SysDebug = true;
  EXPECT_EQ(a->Invoke("DisplayAddressName", CallKind::Method, blank).ToString(), "");
  EXPECT_EQ(a->Invoke("LastError", CallKind::PropertyGet).ToString(),
            "DisplayAddressName:- 5: Invalid procedure call or argument");
}

}  // namespace
}  // namespace quillon
