// The C interface as a C caller sees it: values of every kind in and out, arguments by
// reference, reference counts, and the refusals of whatever a caller may pass.
#include <gtest/gtest.h>
#include <quillon/quillon.h>
#include <quillon/version.hpp>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_context.hpp"

namespace quillon::testing {
namespace {

// The variant borrows the characters of s: pointer and size are stored and nothing is copied, so
// the text must outlive every call that gets the variant. Since the size travels along, a NUL
// inside the text does not cut it short. Such a variant may be cleared only after a call has put a
// string of the library's in its place.
quillon_variant Str(std::string_view s) {
  quillon_variant v{QUILLON_STRING, 0, {}};
  v.v.str = {s.data(), s.size()};
  return v;
}
// The middle 0 is the flags field, so an argument made here goes by value until a test sets
// QUILLON_BYREF on it.
quillon_variant Long(int32_t n) {
  quillon_variant v{QUILLON_LONG, 0, {}};
  v.v.lng = n;
  return v;
}
// The handle is copied without quillon_addref, so the variant owns no reference and must not be
// cleared by the test.
quillon_variant Obj(quillon_object* o) {
  quillon_variant v{QUILLON_OBJECT, 0, {}};
  v.v.object = o;
  return v;
}
// Copies by size, not up to the first NUL, and does not check the kind: the variant must already
// hold a string.
std::string Text(const quillon_variant& v) { return std::string(v.v.str.data, v.v.str.size); }

// The outcome of one call; frees what the library gave.
struct Outcome {
  int32_t rc = 0;
  // Starts zeroed, as does the error, so the destructor has something valid to clear even if a
  // test leaves before its call.
  quillon_variant result{};
  quillon_error error{};
  Outcome() = default;
  // Two copies would free the same string or drop the same handle twice. Deleting the copy also
  // rules out a move, which is why Call fills an Outcome through a reference.
  Outcome(const Outcome&) = delete;
  // Runs when an ASSERT leaves the test early too. Outcomes local to a test body are gone before
  // TearDown, so a handle held in a result is dropped before the fixture's own.
  ~Outcome() {
    quillon_variant_clear(&result);
    quillon_error_clear(&error);
  }
};

// The arguments are a copy, so whatever a member writes back through QUILLON_BYREF is lost here;
// tests that look at written-back values call quillon_invoke on an array of their own. Without
// args the size is 0 and the pointer may be null.
void Call(Outcome& out, quillon_object* o, const char* member, int32_t kind, std::vector<quillon_variant> args = {}) {
  out.rc = quillon_invoke(o, member, QUILLON_NUL_TERMINATED, kind, args.data(), args.size(), &out.result, &out.error);
}

// Holds one reference for each handle that Create made and drops it after the test. A test that
// releases such a handle itself must first take it out of made_, or the release in TearDown gets
// 424 and fails the test.
class CInterface : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the test goes on with the handle it got. The name goes with its real length here, while other
  // tests pass QUILLON_NUL_TERMINATED, so both forms are exercised.
  quillon_object* Create(const char* progId) {
    quillon_object* o = nullptr;
    quillon_error e{};
    EXPECT_EQ(quillon_create(progId, std::strlen(progId), &o, &e), 0) << (e.description ? e.description : "");
    quillon_error_clear(&e);
    made_.push_back(o);
    return o;
  }
  // A result other than 0 means that a test gave away a reference it did not own.
  void TearDown() override {
    for (quillon_object* o : made_) EXPECT_EQ(quillon_release(o, nullptr), 0);
  }
  std::vector<quillon_object*> made_;
};

TEST_F(CInterface, ValuesOfEveryKindComeBackAsTheyWent) {
  quillon_object* dict = Create("Scripting.Dictionary");
  quillon_object* inner = Create("Scripting.Dictionary");
  // The size is needed because the constructor without one would stop at the NUL: 3 bytes for caf,
  // 2 for the accented letter, 1 NUL and 4 for tail make 10.
  const std::string withNul("caf\xC3\xA9\0tail", 10);
  std::vector<quillon_variant> values(8);
  values[0] = {QUILLON_NULL, 0, {}};
  values[1] = {QUILLON_BOOLEAN, 0, {}};
  values[1].v.boolean = 1;
  values[2] = {QUILLON_BYTE, 0, {}};
  // Above 127, so a byte wrongly handled as signed would come back as -56.
  values[2].v.byte = 200;
  values[3] = {QUILLON_INTEGER, 0, {}};
  // The lowest 16-bit value; the Long after it is the highest 32-bit one, so a conversion to a
  // narrower type on the way would show.
  values[3].v.integer = -32768;
  values[4] = Long(2147483647);
  values[5] = {QUILLON_DOUBLE, 0, {}};
  // Has no exact binary form, so a detour through float or a rounded text would break the exact
  // comparison below.
  values[5].v.dbl = 0.1;
  values[6] = {QUILLON_DATE, 0, {}};
  values[6].v.date = 45292.75;  // 1 January 2024, 18:00
  values[7] = Str(withNul);
  // The index is the key, so value i is found again under Long(i).
  for (size_t i = 0; i < values.size(); ++i) {
    Outcome add;
    Call(add, dict, "Add", QUILLON_METHOD, {Long(static_cast<int32_t>(i)), values[i]});
    // Fatal, since the lookups below need the entry. The description is null after a success, but
    // the message is evaluated only on failure.
    ASSERT_EQ(add.rc, 0) << i << ": " << add.error.description;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    Outcome item;
    // Spelt in lower case here and as Item further down: member names match whatever their case.
    Call(item, dict, "item", QUILLON_METHOD, {Long(static_cast<int32_t>(i))});
    ASSERT_EQ(item.rc, 0) << item.error.description;
    // For the null in values[0] the kind is all there is to compare; the other seven have their
    // contents checked below.
    ASSERT_EQ(item.result.kind, values[i].kind) << i;
    EXPECT_EQ(item.result.flags, 0);
    EXPECT_EQ(item.error.number, 0);
    EXPECT_EQ(item.error.description, nullptr);
  }
  Outcome b, by, in, l, d, dt, s;
  Call(b, dict, "Item", QUILLON_METHOD, {Long(1)});
  Call(by, dict, "Item", QUILLON_METHOD, {Long(2)});
  Call(in, dict, "Item", QUILLON_METHOD, {Long(3)});
  Call(l, dict, "Item", QUILLON_METHOD, {Long(4)});
  Call(d, dict, "Item", QUILLON_METHOD, {Long(5)});
  Call(dt, dict, "Item", QUILLON_METHOD, {Long(6)});
  Call(s, dict, "Item", QUILLON_METHOD, {Long(7)});
  EXPECT_EQ(b.result.v.boolean, -1) << "True crosses as -1";
  EXPECT_EQ(by.result.v.byte, 200);
  EXPECT_EQ(in.result.v.integer, -32768);
  EXPECT_EQ(l.result.v.lng, 2147483647);
  EXPECT_EQ(d.result.v.dbl, 0.1);
  EXPECT_EQ(dt.result.v.date, 45292.75);
  EXPECT_EQ(Text(s.result), withNul) << "a NUL inside a text survives";
  // The size does not count the closing NUL, so for this text of 10 bytes it stands at index 10.
  EXPECT_EQ(s.result.v.str.data[s.result.v.str.size], '\0') << "the library's strings end in a NUL";

  // An object comes back as a handle of its own to the same object.
  Outcome add, put, got, count;
  Call(add, dict, "Add", QUILLON_METHOD, {Str("inner"), Obj(inner)});
  // Changes inner through its first handle after it was stored. The count of 1 read through the
  // other handle then proves that both lead to one object and not to a copy.
  Call(put, inner, "Add", QUILLON_METHOD, {Str("k"), Str("v")});
  Call(got, dict, "Item", QUILLON_METHOD, {Str("inner")});
  ASSERT_EQ(got.result.kind, QUILLON_OBJECT);
  // Each handle is dropped on its own: this one by the destructor of got, inner by TearDown.
  EXPECT_NE(got.result.v.object, inner);
  Call(count, got.result.v.object, "Count", QUILLON_METHOD);
  EXPECT_EQ(count.result.v.lng, 1);
  quillon_string name{};
  ASSERT_EQ(quillon_class_name(got.result.v.object, &name, nullptr), 0);
  // The class name comes without the Scripting prefix that quillon_create was given.
  EXPECT_EQ(std::string(name.data, name.size), "Dictionary");
}

// Calls without arguments take a short way of their own; their results, names and errors must
// come out as those of any other call.
TEST_F(CInterface, CallsWithoutArgumentsFillTheirResultWhateverItsKind) {
  quillon_object* dict = Create("Scripting.Dictionary");
  quillon_object* validator = Create("quillon.FormValidator");
  quillon_object* context = Create("Host.ScriptingContext");
  struct Case {
    quillon_object* object;
    const char* member;
    int32_t kind;
    int32_t resultKind;
  };
  // One row for each kind of result: long, empty, boolean, string and object.
  const Case cases[] = {
      {dict, "count", QUILLON_METHOD, QUILLON_LONG},
      {dict, "RemoveAll", QUILLON_METHOD, QUILLON_EMPTY},
      {validator, "bAcceptNoSecurita", QUILLON_PROPERTY_GET, QUILLON_BOOLEAN},
      {validator, "FormGuid", QUILLON_METHOD, QUILLON_STRING},
      {context, "Request", QUILLON_METHOD, QUILLON_OBJECT},
  };
  for (const Case& c : cases) {
    Outcome out;
    out.result = Long(77);  // what a caller's variant held before is overwritten, flags too
    out.result.flags = QUILLON_BYREF;
    Call(out, c.object, c.member, c.kind);
    ASSERT_EQ(out.rc, 0) << c.member << ": " << out.error.description;
    EXPECT_EQ(out.result.kind, c.resultKind) << c.member;
    EXPECT_EQ(out.result.flags, 0) << c.member;
    EXPECT_EQ(out.error.number, 0) << c.member;
  }
  Outcome falseFlag, put, trueFlag, guid, request;
  quillon_variant yes{QUILLON_BOOLEAN, 0, {}};
  yes.v.boolean = 1;
  Call(falseFlag, validator, "bAcceptNoSecurita", QUILLON_PROPERTY_GET);
  // A property put passes the new value as its argument. The flag is read before and after it, so
  // the order of these calls matters: false gives 0, then the 1 put in is read back as -1.
  Call(put, validator, "bAcceptNoSecurita", QUILLON_PROPERTY_PUT, {yes});
  Call(trueFlag, validator, "bAcceptNoSecurita", QUILLON_PROPERTY_GET);
  Call(guid, validator, "FormGuid", QUILLON_METHOD);
  Call(request, context, "Request", QUILLON_METHOD);
  EXPECT_EQ(falseFlag.result.v.boolean, 0);
  EXPECT_EQ(trueFlag.result.v.boolean, -1) << "True crosses as -1";
  EXPECT_NE(Text(guid.result).find("FormGuid"), std::string::npos) << Text(guid.result);
  ASSERT_EQ(request.result.kind, QUILLON_OBJECT);
  quillon_string name{};
  ASSERT_EQ(quillon_class_name(request.result.v.object, &name, nullptr), 0);
  EXPECT_FALSE(std::string(name.data, name.size).empty());

  // A name given with its size is taken at that size.
  Outcome add, counted;
  Call(add, dict, "Add", QUILLON_METHOD, {Str("k"), Long(1)});
  // The first 5 bytes of Countdown spell Count. Reading on to the NUL would look for a member
  // Countdown and fail with 438.
  counted.rc = quillon_invoke(dict, "Countdown", 5, QUILLON_METHOD, nullptr, 0, &counted.result, &counted.error);
  ASSERT_EQ(counted.rc, 0) << counted.error.description;
  EXPECT_EQ(counted.result.v.lng, 1);

  // An error struct still holding an earlier failure is emptied by a call that succeeds and
  // refilled by one that fails (AddressSanitizer sees the earlier texts freed).
  Outcome reused;
  Call(reused, dict, "Cuont", QUILLON_METHOD);
  ASSERT_EQ(reused.rc, 438);
  Call(reused, dict, "Count", QUILLON_METHOD);
  EXPECT_EQ(reused.rc, 0);
  EXPECT_EQ(reused.error.number, 0);
  EXPECT_EQ(reused.error.description, nullptr);
  EXPECT_EQ(reused.error.source, nullptr);
  // Two failures follow each other with no success between them, so the second call must itself
  // replace the first one's texts; the description has to name Nothing and no longer Cuont.
  Call(reused, dict, "Cuont", QUILLON_METHOD);
  Call(reused, dict, "Nothing", QUILLON_PROPERTY_GET);
  EXPECT_EQ(reused.rc, 438);
  ASSERT_NE(reused.error.description, nullptr);
  EXPECT_NE(std::string(reused.error.description).find("Nothing"), std::string::npos) << reused.error.description;
}

TEST_F(CInterface, MembersAreToldApartAsMethodsAndProperties) {
  quillon_object* page = Create("quillon.address");
  // The names are written in another case than the class registers them. LastError is a data field
  // and counts as a property, while Connection is a setter and counts as a method.
  const std::pair<const char*, int32_t> members[] = {
      {"buildaddress", QUILLON_METHOD}, {"LASTERROR", QUILLON_PROPERTY_GET}, {"Connection", QUILLON_METHOD}};
  for (const auto& [member, expected] : members) {
    // Starts at -1, so a call that returned 0 without writing the kind would be caught.
    int32_t kind = -1;
    EXPECT_EQ(quillon_member_kind(page, member, QUILLON_NUL_TERMINATED, &kind, nullptr), 0) << member;
    EXPECT_EQ(kind, expected) << member;
  }
  int32_t kind = -1;
  quillon_error e{};
  EXPECT_EQ(quillon_member_kind(page, "NoSuchThing", QUILLON_NUL_TERMINATED, &kind, &e), 438);
  // The source of the error is the full name the object was created by.
  EXPECT_STREQ(e.source, "quillon.address");
  quillon_error_clear(&e);
}

TEST_F(CInterface, WhatACallerMayPassWronglyIsRefusedWithItsError) {
  quillon_object* dict = Create("Scripting.Dictionary");
  quillon_object* released = Create("Scripting.Dictionary");
  // Removes the last entry, so it must follow its Create at once; otherwise TearDown would release
  // the handle a second time.
  made_.pop_back();
  ASSERT_EQ(quillon_release(released, nullptr), 0);
  quillon_object* reused = Create("quillon.cMD5");         // may take the released handle's slot
  quillon_object* freed = Create("Scripting.Dictionary");  // its slot stays free through the cases
  made_.pop_back();
  // Released after reused was made, so reused cannot have taken this slot.
  ASSERT_EQ(quillon_release(freed, nullptr), 0);

  quillon_variant badKind{99, 0, {}};
  quillon_variant noData{QUILLON_STRING, 0, {}};
  // Claims 3 bytes at a null pointer, so the library must refuse it before reading any.
  noData.v.str = {nullptr, 3};
  // C3 opens a two-byte sequence whose second byte must lie between 80 and BF; the bracket is 28.
  const std::string notUtf8 = "ab\xC3(";
  struct Case {
    const char* what;
    quillon_object* object;
    const char* member;
    int32_t kind;
    std::vector<quillon_variant> args;
    // Expected both as the return value and as error.number.
    int32_t number;
    const char* says;  // part of the description
  };
  // The made-up handles carry a slot number in the low 32 bits and a generation above them: 1
  // shifted by 32 is generation 1 of slot 0, and with 4000 added, of slot 4000. The shifts need a
  // 64-bit uintptr_t.
  const Case cases[] = {
      {"null handle", nullptr, "Count", QUILLON_METHOD, {}, 424, "null"},
      {"made-up handle", reinterpret_cast<quillon_object*>(0x1234567), "Count", QUILLON_METHOD, {}, 424, "not a live"},
      {"slot number 0 with a generation",
       reinterpret_cast<quillon_object*>(uintptr_t{1} << 32),
       "Count",
       QUILLON_METHOD,
       {},
       424,
       "not a live"},
      {"the last slot number",
       reinterpret_cast<quillon_object*>(~uintptr_t{0}),
       "Count",
       QUILLON_METHOD,
       {},
       424,
       "not a live"},
      // Guessed generations: of a slot made but never handed out, of a free slot's next handle.
      {"a slot never handed out",
       reinterpret_cast<quillon_object*>(uintptr_t{1} << 32 | 4000),
       "Count",
       QUILLON_METHOD,
       {},
       424,
       "not a live"},
      {"the next generation of a free slot",
       reinterpret_cast<quillon_object*>(reinterpret_cast<uintptr_t>(freed) + (uintptr_t{1} << 32)),
       "Count",
       QUILLON_METHOD,
       {},
       424,
       "not a live"},
      {"released handle", released, "Count", QUILLON_METHOD, {}, 424, "not a live"},
      {"released object as argument", dict, "Add", QUILLON_METHOD, {Str("k"), Obj(released)}, 424, "not a live"},
      {"unknown kind", dict, "Add", QUILLON_METHOD, {Str("k"), badKind}, 5, "argument 2 has no kind"},
      {"string without data",
       dict,
       "Add",
       QUILLON_METHOD,
       {noData, Str("v")},
       5,
       "argument 1 is a string with no data"},
      {"text not UTF-8", dict, "Add", QUILLON_METHOD, {Str("k"), Str(notUtf8)}, 5, "argument 2 is not valid UTF-8"},
      {"unknown call kind", dict, "Count", 7, {}, 5, "7 is no kind of call"},
      {"null member name", dict, nullptr, QUILLON_METHOD, {}, 5, "member name is null"},
      {"unknown member", dict, "Cuont", QUILLON_METHOD, {}, 438, "did you mean Count"},
      {"wrong number of arguments", dict, "Add", QUILLON_METHOD, {Str("k")}, 450, "Add"},
      {"no arguments for a method that takes some", dict, "Add", QUILLON_METHOD, {}, 450, "Add"},
      {"a method assigned", dict, "Count", QUILLON_PROPERTY_PUT, {}, 438, "cannot be assigned"},
  };
  for (const Case& c : cases) {
    Outcome out;
    out.result.kind = QUILLON_LONG;  // a failure leaves the result empty
    // quillon_invoke takes arguments it may write to, and the table is const, so each row works on
    // a copy.
    std::vector<quillon_variant> args = c.args;
    out.rc = quillon_invoke(c.object, c.member, QUILLON_NUL_TERMINATED, c.kind, args.data(), args.size(), &out.result,
                            &out.error);
    EXPECT_EQ(out.rc, c.number) << c.what;
    EXPECT_EQ(out.error.number, c.number) << c.what;
    // Fatal, because the next check builds a std::string from the pointer. It ends the whole test,
    // not just this row.
    ASSERT_NE(out.error.description, nullptr) << c.what;
    EXPECT_NE(std::string(out.error.description).find(c.says), std::string::npos)
        << c.what << ": " << out.error.description;
    EXPECT_NE(std::string(out.error.source), "") << c.what;
    EXPECT_EQ(out.result.kind, QUILLON_EMPTY) << c.what;
  }
  Outcome count;
  // Read as a property here, though the tests above call Count as a method: both kinds reach it.
  Call(count, dict, "Count", QUILLON_PROPERTY_GET);
  EXPECT_EQ(count.rc, 0);
  EXPECT_EQ(count.result.v.lng, 0) << "no refused call stored anything";

  quillon_error e{};
  // The name is unknown as well, yet the answer is 5 and not 429: the missing place for the handle
  // is refused first.
  EXPECT_EQ(quillon_create("quillon.nothing", QUILLON_NUL_TERMINATED, nullptr, &e), 5);
  // Starts as a value that is not null, to show that a failed create resets it.
  quillon_object* none = reinterpret_cast<quillon_object*>(1);
  EXPECT_EQ(quillon_create("quillon.nothing", QUILLON_NUL_TERMINATED, &none, &e), 429);
  EXPECT_EQ(none, nullptr);
  // Were the old handle taken for the slot's new object, this release would destroy reused, and
  // the md5 call below would fail.
  EXPECT_EQ(quillon_release(released, &e), 424) << "a second release of the same handle";
  EXPECT_EQ(quillon_addref(released, &e), 424);
  quillon_error_clear(&e);
  Outcome md5;
  Call(md5, reused, "md5", QUILLON_METHOD, {Str("abc")});
  EXPECT_EQ(Text(md5.result), "900150983cd24fb0d6963f7d28e17f72") << "the slot's new object is untouched";
}

TEST_F(CInterface, ByReferenceArgumentsReceiveTheMembersValue) {
  quillon_object* encoder = Create("quillon.Encoder");
  quillon_variant position = Long(3);
  quillon_variant key = Str("ab");
  key.flags = QUILLON_BYREF;
  {
    Outcome out;
    // The array holds copies of the variants, so write-backs land here while position and key stay
    // as they are for the next block.
    quillon_variant args[] = {position, key};
    out.rc = quillon_invoke(encoder, "fGetKeyMod", 10, QUILLON_METHOD, args, 2, &out.result, &out.error);
    ASSERT_EQ(out.rc, 0) << out.error.description;
    // Position 3 lies beyond the key ab, which is doubled to abab; its third character is a, whose
    // code is 97.
    EXPECT_EQ(Text(out.result), "97");
    EXPECT_EQ(args[1].kind, QUILLON_STRING);
    EXPECT_EQ(args[1].flags, QUILLON_BYREF);
    EXPECT_EQ(Text(args[1]), "abab") << "the key the member lengthened";
    EXPECT_EQ(args[0].kind, QUILLON_LONG) << "an argument not marked by reference is left alone";
    // The written-back string belongs to the library and has to be freed; key still points at its
    // literal and must not be.
    quillon_variant_clear(&args[1]);
  }
  {
    // Marked by reference, the position comes back as the member's type; a failed call writes nothing.
    position.flags = QUILLON_BYREF;
    quillon_variant args[] = {position, key};
    Outcome ok;
    ok.rc = quillon_invoke(encoder, "fGetKeyMod", 10, QUILLON_METHOD, args, 2, &ok.result, &ok.error);
    // Went in as a Long and comes back as the member's 16-bit type, so a caller must read the kind
    // again after the call.
    EXPECT_EQ(args[0].kind, QUILLON_INTEGER);
    EXPECT_EQ(args[0].v.integer, 3);
    quillon_variant_clear(&args[1]);
    quillon_variant bad[] = {Long(0), key};
    bad[0].flags = QUILLON_BYREF;
    Outcome refused;
    refused.rc = quillon_invoke(encoder, "fGetKeyMod", 10, QUILLON_METHOD, bad, 2, &refused.result, &refused.error);
    EXPECT_EQ(refused.rc, 5);
    EXPECT_EQ(bad[0].kind, QUILLON_LONG);
    // Comparing pointers, not texts, shows that the variant was not touched. It still borrows the
    // literal, so it is not cleared here.
    EXPECT_EQ(bad[1].v.str.data, key.v.str.data) << "the caller's own string is still there";
  }
}

TEST_F(CInterface, AHandleLivesUntilItsLastReferenceIsDropped) {
  // Compares what the library reports with what the headers say, so a mix of two builds is
  // noticed.
  EXPECT_STREQ(quillon_version(), QUILLON_VERSION_STRING);
  EXPECT_EQ(quillon_abi_version(), QUILLON_C_ABI_VERSION);
  quillon_object* dict = nullptr;
  // Not made through Create, because this test drops every reference itself: create gives one,
  // addref makes two, and the two releases bring it to none.
  ASSERT_EQ(quillon_create("Scripting.Dictionary", QUILLON_NUL_TERMINATED, &dict, nullptr), 0);
  ASSERT_EQ(quillon_addref(dict, nullptr), 0);
  ASSERT_EQ(quillon_release(dict, nullptr), 0);
  Outcome add;
  Call(add, dict, "Add", QUILLON_METHOD, {Str("k"), Str("v")});
  EXPECT_EQ(add.rc, 0) << "one reference is left";
  ASSERT_EQ(quillon_release(dict, nullptr), 0);
  Outcome after;
  Call(after, dict, "Count", QUILLON_METHOD);
  EXPECT_EQ(after.rc, 424);
}

TEST_F(CInterface, ARequestBeginsAndEndsWithTheInitialContext) {
  quillon_object* page = Create("quillon.address");
  quillon_request_begin();
  Outcome put;
  Call(put, page, "Connection", QUILLON_METHOD, {Str("Data Source=/tmp/one-request.db")});
  ASSERT_EQ(put.rc, 0) << put.error.description;
  // Reads the context of this thread directly, without the C interface, to see where the setter
  // put its text.
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "Data Source=/tmp/one-request.db");
  quillon_request_end();
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "");
}

// Threads create, call and release their own objects and hand a shared dictionary around as an
// argument while others do the same (run under ThreadSanitizer too).
TEST_F(CInterface, ThreadsUseTheirOwnHandlesAndShareADictionary) {
  quillon_object* shared = Create("Scripting.Dictionary");
  std::vector<std::thread> threads;
  // One counter for each thread, so no element is written by two threads and no lock is needed.
  // Checks are counted inside the threads and asserted after the join.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        quillon_object* own = nullptr;
        if (quillon_create("Scripting.Dictionary", QUILLON_NUL_TERMINATED, &own, nullptr) != 0) ++failures[t];
        quillon_variant args[] = {Str("shared"), Obj(shared)};
        quillon_variant result{};
        // Null is accepted for result and error alike; the return value is then the only sign of a
        // failure.
        if (quillon_invoke(own, "Add", 3, QUILLON_METHOD, args, 2, nullptr, nullptr) != 0) ++failures[t];
        quillon_variant key[] = {Str("shared")};
        if (quillon_invoke(own, "Item", 4, QUILLON_METHOD, key, 1, &result, nullptr) != 0) ++failures[t];
        if (result.kind != QUILLON_OBJECT) ++failures[t];
        // The result holds a handle of its own to the shared dictionary. It must be dropped before
        // result is used again, or 8 threads with 300 rounds would leave 2400 references behind.
        quillon_variant_clear(&result);
        // Calls without arguments on every thread at once share one empty argument list.
        if (quillon_invoke(own, "Count", 5, QUILLON_METHOD, nullptr, 0, &result, nullptr) != 0) ++failures[t];
        if (result.kind != QUILLON_LONG || result.v.lng != 1) ++failures[t];
        if (quillon_release(own, nullptr) != 0) ++failures[t];
      }
    });
  // The counters may be read only once all threads have ended.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quillon::testing
