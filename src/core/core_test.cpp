// Tests of the frame: Variant conversions, dispatch, the registry, text, dates, settings,
// the per-thread context and the error convention.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/dispatch.hpp"
#include "core/error_trap.hpp"
#include "core/html.hpp"
#include "core/regional.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::ErrorNumber;

TEST(Variant, IntegerConversionsRoundHalfToEvenAndCheckRange) {
  struct Case { Variant in; int32_t longValue; int err16; };
  const Case cases[] = {
      {Variant(2.5), 2, 0},         {Variant(3.5), 4, 0},        {Variant(-2.5), -2, 0},
      {Variant("12"), 12, 0},       {Variant(" 7 "), 7, 0},      {Variant("1,000"), 1000, 0},
      {Variant("&H10"), 16, 0},     {Variant("1e3"), 1000, 0},   {Variant(true), -1, 0},
      {Variant(), 0, 0},            {Variant(40000.0), 40000, err::kOverflow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.ToLong(), c.longValue) << c.in.ToString();
    EXPECT_EQ(ErrorNumber([&] { c.in.ToInteger(); }), c.err16) << c.in.ToString();
  }
  EXPECT_EQ(ErrorNumber([] { Variant(3e9).ToLong(); }), err::kOverflow);
  EXPECT_EQ(ErrorNumber([] { Variant("abc").ToLong(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant("").ToLong(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToLong(); }), err::kInvalidNull);
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToString(); }), err::kInvalidNull);
  EXPECT_EQ(ErrorNumber([] { Variant(256.0).ToByte(); }), err::kOverflow);
}

TEST(Variant, TextForms) {
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(false).ToString(), "False");
  EXPECT_EQ(Variant(1.5).ToString(), "1.5");
  EXPECT_EQ(Variant(1e20).ToString(), "1E+20");
  EXPECT_EQ(Variant(0.1 + 0.2).ToString(), "0.3");
  EXPECT_EQ(Variant(int16_t(-3)).ToString(), "-3");
  EXPECT_TRUE(Variant("TRUE").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_EQ(ErrorNumber([] { Variant("yes").ToBool(); }), err::kTypeMismatch);
  EXPECT_TRUE(Variant("12.5").IsNumeric());
  EXPECT_FALSE(Variant("12a").IsNumeric());
  EXPECT_FALSE(Variant::Null().IsNumeric());
}

TEST(Regional, DatesReadAndWrittenInRegionalSettings) {
  Date d = Variant("12/03/1980").ToDate();
  EXPECT_EQ(regional::FromSerial(d).month, 3);
  EXPECT_EQ(Variant(d).ToString(), "12/03/1980");
  EXPECT_EQ(Variant(Variant("12-Mar-1980").ToDate()).ToString(), "12/03/1980");
  EXPECT_EQ(Variant(Variant("1980-03-12 14:05:09").ToDate()).ToString(), "12/03/1980 14:05:09");
  EXPECT_EQ(Variant(Variant("2:30 PM").ToDate()).ToString(), "14:30:00");
  EXPECT_DOUBLE_EQ(Variant("31/12/1899").ToDate().serial, 1.0);
  EXPECT_EQ(ErrorNumber([] { Variant("31/02/2001").ToDate(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant("not a date").ToDate(); }), err::kTypeMismatch);
  regional::ScopedClock fixed(Variant("05/06/2024 10:00:00").ToDate());
  EXPECT_EQ(Variant(regional::Today()).ToString(), "05/06/2024");
}

TEST(Text, CodePointsAndCodePage) {
  std::string s = "caf\xC3\xA9 \xE2\x82\xAC";  // "café €"
  EXPECT_EQ(text::Length(s), 6u);
  EXPECT_EQ(text::Left(s, 4), "caf\xC3\xA9");
  EXPECT_EQ(text::Mid(s, 4, 1), "\xC3\xA9");
  EXPECT_EQ(text::Right(s, 1), "\xE2\x82\xAC");
  EXPECT_EQ(text::Asc("\xE2\x82\xAC"), 128);
  EXPECT_EQ(text::Asc("\xE4\xB8\xAD"), 63);  // outside Windows-1252
  EXPECT_EQ(text::Chr(233), "\xC3\xA9");
  EXPECT_EQ(text::InStr(s, "\xE2\x82\xAC"), 6u);
  EXPECT_EQ(text::Replace("''''", "''", "'"), "''");
  EXPECT_EQ(text::Trim("  a b \t"), "a b \t");
}

TEST(Html, EncodeTable) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"", ""},
      {"a\"b&c<d>e", "a&quot;b&amp;c&lt;d&gt;e"},
      {"it's", "it's"},
      {"\t", "&#9;"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"\xE2\x82\xAC", "&#128;"},
      {"x\xC3\x82\xC2\xA0y", "x y"},       // capital A circumflex + no-break space: one blank
      {"\xC2\xA0", "&#160;"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},    // outside the code page: left as it is
      {"\x7F", "\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEncode(c.in), c.out) << c.in;
  std::string longText(40000, '<');
  EXPECT_EQ(HtmlEncode(longText).size(), 160000u);
}

TEST(Html, BitsAndEmailShape) {
  EXPECT_TRUE(BitIsSet(6, 4));
  EXPECT_FALSE(BitIsSet(6, 1));
  EXPECT_FALSE(BitIsSet(0, -1));
  EXPECT_TRUE(IsEmailAddress("ann@example.com"));
  EXPECT_TRUE(IsEmailAddress("a@b.uk"));
  EXPECT_FALSE(IsEmailAddress("@example.com"));
  EXPECT_FALSE(IsEmailAddress("ann@example"));
  EXPECT_FALSE(IsEmailAddress("ann@example.c"));
  EXPECT_FALSE(IsEmailAddress("ann@example.info"));
  EXPECT_FALSE(IsEmailAddress(""));
}

// A small class exercising every dispatch shape.
class Probe : public Object {
 public:
  std::string Name = "start";
  int32_t Twice(int32_t& v) { v *= 2; return v; }
  std::string Greet(const std::string& who, std::string& greeting) { return greeting + " " + who; }
  Variant Kind(const Variant& v) { return Variant(v.IsMissing() ? "missing" : "given"); }
  void Fail(int32_t& v) { v = 99; throw Error(err::kOverflow); }
  const ClassInfo& Class() const override {
    static const ClassInfo info = ClassBuilder<Probe>("Probe")
                                      .Field("Name", &Probe::Name)
                                      .Method("Twice", &Probe::Twice, "v")
                                      .Method("Greet", &Probe::Greet, "who", "?greeting=Hello")
                                      .Method("Kind", &Probe::Kind, "?v")
                                      .Method("Fail", &Probe::Fail, "v")
                                      .Build();
    return info;
  }
};

TEST(Dispatch, ByReferenceOptionalAndFields) {
  Probe p;
  std::vector<Variant> args{Variant(int32_t(21))};
  EXPECT_EQ(p.Invoke("twice", CallKind::Method, args).ToLong(), 42);
  EXPECT_EQ(args[0].ToLong(), 42);  // written back

  std::vector<Variant> one{Variant("Ann")};
  EXPECT_EQ(p.Invoke("GREET", CallKind::Method, one).ToString(), "Hello Ann");
  std::vector<Variant> missing{Variant("Ann"), Variant::Missing()};
  EXPECT_EQ(p.Invoke("Greet", CallKind::Method, missing).ToString(), "Hello Ann");
  std::vector<Variant> none;
  EXPECT_EQ(p.Invoke("Kind", CallKind::Method, none).ToString(), "missing");

  std::vector<Variant> put{Variant("new")};
  p.Invoke("name", CallKind::PropertyPut, put);
  EXPECT_EQ(p.Invoke("Name", CallKind::PropertyGet).ToString(), "new");

  std::vector<Variant> failing{Variant(int32_t(1))};
  EXPECT_EQ(ErrorNumber([&] { p.Invoke("Fail", CallKind::Method, failing); }), err::kOverflow);
  EXPECT_EQ(failing[0].ToLong(), 99);  // by-reference writes survive a failure
}

TEST(Dispatch, ErrorsNameWhatWasAskedAndWhatIsOffered) {
  Probe p;
  try {
    p.Invoke("Nope");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kNoMember);
    EXPECT_NE(e.description().find("Nope"), std::string::npos);
    EXPECT_NE(e.description().find("Twice"), std::string::npos);
  }
  std::vector<Variant> three{Variant(1), Variant(2), Variant(3)};
  EXPECT_EQ(ErrorNumber([&] { p.Invoke("Greet", CallKind::Method, three); }), err::kArgCount);
  EXPECT_EQ(ErrorNumber([&] { p.Invoke("Twice"); }), err::kArgCount);
  std::vector<Variant> text{Variant("x")};
  EXPECT_EQ(ErrorNumber([&] { p.Invoke("Twice", CallKind::Method, text); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { CreateObject("quillon.NoSuchClass"); }), err::kCannotCreate);
}

TEST(ErrorTrapTest, TrapsOnlyWhenSysDebugWasOnAtTheStart) {
  ThreadContext::Current().SysDebug = false;
  ErrorTrap untrapped;
  EXPECT_EQ(ErrorNumber([&] { untrapped.Run([] { throw Error(13); }, [](const Error&) {}); }), 13);

  ThreadContext::Current().SysDebug = true;
  ErrorTrap trapped;
  ThreadContext::Current().SysDebug = false;  // decided at the start
  std::string lastError;
  bool ok = trapped.Run([] { throw Error(6); }, [&](const Error& e) { lastError = ErrorTrap::NumberDescription(e); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(lastError, "6: Overflow");
}

TEST(Settings, EnvironmentOverFileOverridesOverAll) {
  // The test environment points QUILLON_CONFIG at the delivered file.
  EXPECT_EQ(settings::Get("cipher_key"), "MarbleTortoise");
  settings::Override("cipher_key", "Other");
  EXPECT_EQ(settings::Get("cipher_key"), "Other");
  settings::Override("cipher_key", std::nullopt);
  EXPECT_EQ(settings::Get("no_such_setting", "fallback"), "fallback");
}

}  // namespace
}  // namespace quillon
