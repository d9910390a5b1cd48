// The keyed collection the report classes share, and the enumerator a page walks it with.
#include "core/keyed_collection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::CaughtError;

// A small Object with one field that dispatch can read, so a test can tell items apart directly
// through name or by Invoke("name").
struct Thing : Object {
  explicit Thing(std::string n = {}) : name(std::move(n)) {}
  std::string name;
  const ClassInfo& Class() const override {
    // The static is built on the first call and then shared, so the returned reference stays valid
    // after the object is gone.
    static const ClassInfo info = ClassBuilder<Thing>("Thing").Field("name", &Thing::name).Build();
    return info;
  }
};

// Each item is named after its key, so a name read back tells which key found it. The order
// matters to the position tests: "12" is 1, "Beta" is 2 and the accented word is 3.
KeyedCollection<Thing> ThreeThings() {
  KeyedCollection<Thing> c("quillon.Test");
  for (const char* key : {"12", "Beta", "\xC3\x89t\xC3\xA9"}) c.Add(key, std::make_shared<Thing>(key));
  return c;
}

std::vector<std::string> Names(const KeyedCollection<Thing>& c) {
  std::vector<std::string> out;
  for (const auto& item : c) out.push_back(item->name);
  return out;
}

TEST(KeyedCollection, FindsByPositionFromOneAndByKeyIgnoringCase) {
  auto c = ThreeThings();
  struct Case {
    Variant index;
    const char* name;
  };
  // A number is a position, and 2.4 rounds to 2. The text "12" is looked up as a key: with three
  // items, reading it as a position would fail.
  const Case cases[] = {
      {Variant(int16_t{1}), "12"}, {Variant(int32_t{3}), "\xC3\x89t\xC3\xA9"},
      {Variant(2.4), "Beta"},      {Variant(uint8_t{2}), "Beta"},
      {Variant("12"), "12"},       {Variant("BETA"), "Beta"},
      {Variant("beta"), "Beta"},   {Variant("\xC3\xA9T\xC3\x89"), "\xC3\x89t\xC3\xA9"},  // Latin-1 letters fold too
  };
  for (const Case& k : cases) EXPECT_EQ(c.At(k.index)->name, k.name) << k.index.ToString();
  EXPECT_TRUE(c.Contains("bEtA"));
  EXPECT_FALSE(c.Contains("Gamma"));
}

TEST(KeyedCollection, FailuresCarryTheirNumbers) {
  auto c = ThreeThings();
  struct Case {
    Variant index;
    int number;
  };
  // 1e12 does not fit a 32-bit position, yet it must end in the same subscript error as 0 or 4.
  // Empty and Null are neither position nor key, so they count as an invalid call.
  const Case cases[] = {
      {Variant("Gamma"), err::kInvalidCall},  // a key that is not there
      {Variant("1"), err::kInvalidCall},      // a text is a key, never a position
      {Variant(int32_t{0}), err::kSubscript},  {Variant(int32_t{4}), err::kSubscript},
      {Variant(int16_t{-1}), err::kSubscript}, {Variant(1e12), err::kSubscript},
      {Variant(), err::kInvalidCall},          {Variant::Null(), err::kInvalidCall},
  };
  for (const Case& k : cases) {
    Error e = CaughtError([&] { c.At(k.index); });
    EXPECT_EQ(e.number(), k.number) << k.index.ToString();
    EXPECT_EQ(e.source(), "quillon.Test");
  }
  // Keys clash without regard to case, so "beta" meets "Beta". The message quotes the key as the
  // caller wrote it, and the count checked below shows that the refused item was not added.
  Error dup = CaughtError([&] { c.Add("beta", std::make_shared<Thing>("again")); });
  EXPECT_EQ(dup.number(), err::kDuplicateKey);
  EXPECT_NE(dup.description().find("'beta'"), std::string::npos) << dup.description();
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(CaughtError([&] { c.Remove(Variant("Gamma")); }).number(), err::kInvalidCall);
}

TEST(KeyedCollection, RemoveKeepsTheOrderAndTheKeysOfTheRest) {
  auto c = ThreeThings();
  c.Remove(Variant("BETA"));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"12", "\xC3\x89t\xC3\xA9"}));
  // The last item has moved from position 3 to 2, and lookup by key must follow that shift as
  // well.
  EXPECT_EQ(c.At(Variant(int32_t{2}))->name, "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(c.At(Variant("\xC3\x89T\xC3\x89"))->name, "\xC3\x89t\xC3\xA9");
  c.Add("beta", std::make_shared<Thing>("back"));  // the key is free again and goes to the end
  c.Remove(Variant(int32_t{1}));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"\xC3\x89t\xC3\xA9", "back"}));
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(CaughtError([&] { c.At(Variant(int32_t{1})); }).number(), err::kSubscript);
}

TEST(Enumerator, WalksTheItemsAsTheyWereWhenMadeThroughDispatch) {
  auto c = ThreeThings();
  std::shared_ptr<Object> e = c.NewEnum();
  c.Remove(Variant("12"));  // the walk is of the items as they were
  // Starts with a move because the enumerator stands before the first item. The lower-case
  // "movenext" also checks that dispatch ignores case in member names.
  auto walk = [&] {
    std::vector<std::string> names;
    while (e->Invoke("movenext").ToBool()) {
      auto item = e->Invoke("Current").ToObject();
      names.push_back(item->Invoke("name", CallKind::PropertyGet).ToString());
    }
    return names;
  };
  EXPECT_EQ(CaughtError([&] { e->Invoke("Current"); }).number(), err::kInvalidCall);
  EXPECT_EQ(walk(), (std::vector<std::string>{"12", "Beta", "\xC3\x89t\xC3\xA9"}));
  // Moving again past the end must keep answering false, and Current must then fail as it did
  // before the first move.
  EXPECT_FALSE(e->Invoke("MoveNext").ToBool());
  EXPECT_EQ(CaughtError([&] { e->Invoke("Current"); }).number(), err::kInvalidCall);
  e->Invoke("Reset");
  EXPECT_EQ(walk().size(), 3u);
  EXPECT_FALSE(KeyedCollection<Thing>("quillon.Test").NewEnum()->MoveNext());
}

}  // namespace
}  // namespace quillon
