// The two dictionary components, used late-bound as pages and the library's classes use them.
#include "platform/dictionary.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace quillon::platform {
namespace {

Variant Call(Object& d, const char* member, std::vector<Variant> args = {}) {
  return d.Invoke(member, CallKind::Method, args);
}

// Gives 0 when the call succeeds, so an expected error that does not occur shows up as a mismatch.
int32_t ErrorOf(Object& d, const char* member, std::vector<Variant> args) {
  try {
    Call(d, member, std::move(args));
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// Lists the keys by position through the late-bound members, in whatever order the dictionary
// gives them.
std::vector<std::string> Keys(Object& d) {
  std::vector<std::string> keys;
  const int32_t n = Call(d, "Count").ToLong();
  for (int32_t i = 0; i < n; ++i) keys.push_back(Call(d, "KeyAt", {Variant(i)}).ToString());
  return keys;
}

class Dictionaries : public ::testing::TestWithParam<const char*> {
 protected:
  // Each test starts with a new, empty dictionary of the class named by the parameter.
  std::shared_ptr<Object> d_ = CreateObject(GetParam());
};

TEST_P(Dictionaries, KeysAreExactAndAddedOnce) {
  Object& d = *d_;
  Call(d, "Add", {Variant("Email"), Variant("E-mail:")});
  // Differs from the first key in case alone, and its Null value must come back as Null, not as
  // the Empty of a missing key.
  Call(d, "Add", {Variant("email"), Variant::Null()});
  EXPECT_EQ(Call(d, "Count"), Variant(int32_t{2}));
  EXPECT_EQ(Call(d, "Item", {Variant("Email")}), Variant("E-mail:"));
  EXPECT_TRUE(Call(d, "Item", {Variant("email")}).IsNull());
  EXPECT_FALSE(Call(d, "Exists", {Variant("EMAIL")}).ToBool());

  EXPECT_EQ(ErrorOf(d, "Add", {Variant("Email"), Variant("again")}), err::kDuplicateKey);
  EXPECT_EQ(Call(d, "Item", {Variant("Email")}), Variant("E-mail:"));
  // A missing key reads as Empty and is not added.
  EXPECT_EQ(Call(d, "Item", {Variant("Missing")}).type(), VarType::Empty);
  EXPECT_FALSE(Call(d, "Exists", {Variant("Missing")}).ToBool());
  EXPECT_EQ(ErrorOf(d, "Remove", {Variant("Missing")}), err::kInvalidCall);
  // Two entries are held here, so positions 0 and 1 are valid and -1 and 2 are the nearest ones
  // outside.
  for (int32_t bad : {-1, 2}) EXPECT_EQ(ErrorOf(d, "KeyAt", {Variant(bad)}), err::kSubscript) << bad;
  EXPECT_EQ(ErrorOf(d, "ItemAt", {Variant(int32_t{2})}), err::kSubscript);

  Call(d, "SetItem", {Variant("Email"), Variant("Your e-mail:")});
  EXPECT_EQ(Call(d, "Item", {Variant("Email")}), Variant("Your e-mail:"));
  Call(d, "Remove", {Variant("email")});
  EXPECT_EQ(Keys(d), std::vector<std::string>{"Email"});
  Call(d, "RemoveAll");
  EXPECT_EQ(Call(d, "Count"), Variant(int32_t{0}));
}

INSTANTIATE_TEST_SUITE_P(Both, Dictionaries, ::testing::Values("CaprockDCT.Dictionary", "Scripting.Dictionary"),
                         [](const auto& info) {
                           // Test names may not contain a dot, so the suffix is cut to the part
                           // before it: 7 characters give Caprock, 9 give Scripting.
                           return std::string(info.param).substr(0, info.param[0] == 'C' ? 7 : 9);
                         });

TEST(ScriptingDictionary, KeepsTheOrderOfAdding) {
  auto d = CreateObject("Scripting.Dictionary");
  for (const char* k : {"surname", "forenames", "title", "postcode"}) Call(*d, "Add", {Variant(k), Variant(k)});
  // Moves title and postcode down to positions 1 and 2, so county is later added at 3.
  Call(*d, "Remove", {Variant("forenames")});
  Call(*d, "SetItem", {Variant("surname"), Variant("changed")});  // keeps its place
  Call(*d, "SetItem", {Variant("county"), Variant("new")});       // goes to the end
  EXPECT_EQ(Keys(*d), (std::vector<std::string>{"surname", "title", "postcode", "county"}));
  EXPECT_EQ(Call(*d, "ItemAt", {Variant(int32_t{0})}), Variant("changed"));
  // Finds its value only if the removal also renumbered the key's stored position.
  EXPECT_EQ(Call(*d, "Item", {Variant("postcode")}), Variant("postcode"));
}

// A long chain of dictionaries, each holding the next, is released without recursing once per
// link (which overflowed the stack), whether the root is dropped or emptied.
TEST_P(Dictionaries, DeepNestingIsReleasedWithoutRecursion) {
  constexpr int kDepth = 200000;
  for (const char* how : {"release", "RemoveAll"}) {
    std::shared_ptr<Object> root = CreateObject(GetParam());
    std::shared_ptr<Object> cur = root;
    for (int i = 0; i < kDepth; ++i) {
      std::shared_ptr<Object> child = CreateObject(GetParam());
      Call(*cur, "Add", {Variant("next"), Variant(child)});
      cur = std::move(child);
    }
    // Watches the innermost dictionary, which expires only once every link above it has been
    // released.
    std::weak_ptr<Object> deepest = cur;
    // The local reference has to go first, or it would keep the innermost dictionary alive by
    // itself.
    cur.reset();
    if (std::string_view(how) == "RemoveAll") {
      Call(*root, "RemoveAll");
      EXPECT_EQ(Call(*root, "Count").ToLong(), 0);
    }
    root.reset();
    EXPECT_TRUE(deepest.expired()) << how;
  }
}

TEST(CaprockDictionary, PositionsListEveryEntryOnce) {
  auto d = CreateObject("CaprockDCT.Dictionary");
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("GeneralLabel" + std::to_string(i) + "1");
    Call(*d, "Add", {Variant(expected.back()), Variant(i)});
  }
  std::vector<std::string> keys = Keys(*d);
  // Both lists are sorted because positions follow the hash table, not the order of adding;
  // equality then shows that no key is lost or repeated.
  std::sort(keys.begin(), keys.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  // The first and last positions must pair a key with its own value.
  for (int32_t i : {0, 19999}) {
    const std::string key = Call(*d, "KeyAt", {Variant(i)}).ToString();
    EXPECT_EQ(Call(*d, "ItemAt", {Variant(i)}), Call(*d, "Item", {Variant(key)}));
  }
  // A change is seen by the next walk.
  Call(*d, "Remove", {Variant("GeneralLabel51")});
  // The removed key is the one built from 5. The walk above left a position list behind, so this
  // one passes only if the removal made that list be rebuilt.
  EXPECT_EQ(Keys(*d).size(), 19999u);
}

}  // namespace
}  // namespace quillon::platform
