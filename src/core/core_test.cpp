// Tests of the frame: Variant conversions, dispatch, the registries, text, dates, settings,
// the per-thread context and the error convention.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/dispatch.hpp"
#include "core/error_trap.hpp"
#include "core/html.hpp"
#include "core/registry.hpp"
#include "core/regional.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::ErrorNumber;

// Each row is checked twice: ToLong must give longValue, and ToInteger must raise err16, where 0
// stands for no error. A tie goes to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
TEST(Variant, IntegerConversionsRoundHalfToEvenAndCheckRange) {
  struct Case {
    Variant in;
    int32_t longValue;
    int err16;
  };
  // Text may carry outer blanks, grouping commas, a &H hexadecimal prefix or an exponent. True
  // counts as -1 and an empty Variant as 0. The last row fits 32 bits but not 16, whose largest
  // value is 32767, so only ToInteger overflows.
  const Case cases[] = {
      {Variant(2.5), 2, 0},
      {Variant(3.5), 4, 0},
      {Variant(-2.5), -2, 0},
      {Variant("12"), 12, 0},
      {Variant(" 7 "), 7, 0},
      {Variant("1,000"), 1000, 0},
      {Variant("&H10"), 16, 0},
      {Variant("1e3"), 1000, 0},
      {Variant(true), -1, 0},
      {Variant(), 0, 0},
      {Variant(40000.0), 40000, err::kOverflow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.ToLong(), c.longValue) << c.in.ToString();
    EXPECT_EQ(ErrorNumber([&] { c.in.ToInteger(); }), c.err16) << c.in.ToString();
  }
  // 3e9 lies above 2147483647, the largest 32-bit value.
  EXPECT_EQ(ErrorNumber([] { Variant(3e9).ToLong(); }), err::kOverflow);
  EXPECT_EQ(ErrorNumber([] { Variant("abc").ToLong(); }), err::kTypeMismatch);
  // An empty text is a type mismatch, unlike the empty Variant in the table, which converts to 0.
  EXPECT_EQ(ErrorNumber([] { Variant("").ToLong(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToLong(); }), err::kInvalidNull);
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToString(); }), err::kInvalidNull);
  // 256 is one past the largest byte, 255.
  EXPECT_EQ(ErrorNumber([] { Variant(256.0).ToByte(); }), err::kOverflow);
}

TEST(Variant, TextForms) {
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(false).ToString(), "False");
  EXPECT_EQ(Variant(1.5).ToString(), "1.5");
  EXPECT_EQ(Variant(1e20).ToString(), "1E+20");
  // In binary floating point the sum is slightly more than 0.3; the text form rounds that noise
  // away instead of showing all 17 digits.
  EXPECT_EQ(Variant(0.1 + 0.2).ToString(), "0.3");
  EXPECT_EQ(Variant(int16_t(-3)).ToString(), "-3");
  // Text converts to a Boolean through the words True and False in either letter case or through a
  // number, so "0" is false while "yes" is a type mismatch.
  EXPECT_TRUE(Variant("TRUE").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_EQ(ErrorNumber([] { Variant("yes").ToBool(); }), err::kTypeMismatch);
  EXPECT_TRUE(Variant("12.5").IsNumeric());
  EXPECT_FALSE(Variant("12a").IsNumeric());
  EXPECT_FALSE(Variant::Null().IsNumeric());
}

// Dates are read day first, so "12/03/1980" is 12 March and the month must come back as 3. Writing
// uses the same order whatever form was read, which lets a written date be read again unchanged.
TEST(Regional, DatesReadAndWrittenInRegionalSettings) {
  Date d = Variant("12/03/1980").ToDate();
  EXPECT_EQ(regional::FromSerial(d).month, 3);
  EXPECT_EQ(Variant(d).ToString(), "12/03/1980");
  EXPECT_EQ(Variant(Variant("12-Mar-1980").ToDate()).ToString(), "12/03/1980");
  // The time is written only when there is one: the dates above come back without it. A text
  // holding just a time, as on the next line, comes back without a date.
  EXPECT_EQ(Variant(Variant("1980-03-12 14:05:09").ToDate()).ToString(), "12/03/1980 14:05:09");
  EXPECT_EQ(Variant(Variant("2:30 PM").ToDate()).ToString(), "14:30:00");
  // Serial 1 is 31 December 1899, so day zero of the count is 30 December 1899.
  EXPECT_DOUBLE_EQ(Variant("31/12/1899").ToDate().serial, 1.0);
  // A day the month does not have is refused; it does not roll over into March.
  EXPECT_EQ(ErrorNumber([] { Variant("31/02/2001").ToDate(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant("not a date").ToDate(); }), err::kTypeMismatch);
  // With the clock fixed, the result does not depend on the day the test runs. Today() drops the
  // 10:00, so the text holds the date alone.
  regional::ScopedClock fixed(Variant("05/06/2024 10:00:00").ToDate());
  EXPECT_EQ(Variant(regional::Today()).ToString(), "05/06/2024");
}

TEST(Text, CodePointsAndCodePage) {
  std::string s = "caf\xC3\xA9 \xE2\x82\xAC";  // "café €"
  // Lengths and positions count code points, not bytes: the text takes 9 bytes but has 6
  // characters. Positions start at 1, so Mid from 4 gives the accented letter and InStr finds the
  // euro sign at 6.
  EXPECT_EQ(text::Length(s), 6u);
  EXPECT_EQ(text::Left(s, 4), "caf\xC3\xA9");
  EXPECT_EQ(text::Mid(s, 4, 1), "\xC3\xA9");
  EXPECT_EQ(text::Right(s, 1), "\xE2\x82\xAC");
  // Asc gives the Windows-1252 code, in which the euro sign is 128, not its Unicode number 8364. A
  // character outside that code page gives 63, the question mark.
  EXPECT_EQ(text::Asc("\xE2\x82\xAC"), 128);
  EXPECT_EQ(text::Asc("\xE4\xB8\xAD"), 63);  // outside Windows-1252
  EXPECT_EQ(text::Chr(233), "\xC3\xA9");
  EXPECT_EQ(text::InStr(s, "\xE2\x82\xAC"), 6u);
  // Replace goes through the text once and does not look again at what it wrote: four quotes are
  // two pairs and become two quotes, not one.
  EXPECT_EQ(text::Replace("''''", "''", "'"), "''");
  // Trim takes off blanks only. The tab at the end stays, and it shields the blank before it.
  EXPECT_EQ(text::Trim("  a b \t"), "a b \t");
}

TEST(Html, EncodeTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Characters past ASCII become numeric references holding their Windows-1252 code, hence 128 for
  // the euro sign. The apostrophe is not encoded, so output placed inside a single-quoted
  // attribute can still end it.
  const Case cases[] = {
      {"", ""},
      {"a\"b&c<d>e", "a&quot;b&amp;c&lt;d&gt;e"},
      {"it's", "it's"},
      {"\t", "&#9;"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"\xE2\x82\xAC", "&#128;"},
      {"x\xC3\x82\xC2\xA0y", "x y"},  // capital A circumflex + no-break space: one blank
      {"\xC2\xA0", "&#160;"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // outside the code page: left as it is
      {"\x7F", "\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEncode(c.in), c.out) << c.in;
  // Each of the 40000 characters grows to the four of "&lt;", which gives 160000 and shows that
  // long output is not cut.
  std::string longText(40000, '<');
  EXPECT_EQ(HtmlEncode(longText).size(), 160000u);
}

TEST(Html, BitsAndEmailShape) {
  // 6 is 4 + 2, so the bit for 4 is set and the bit for 1 is not. Zero has no bits, so even the
  // mask -1, with every bit on, finds none.
  EXPECT_TRUE(BitIsSet(6, 4));
  EXPECT_FALSE(BitIsSet(6, 1));
  EXPECT_FALSE(BitIsSet(0, -1));
  // The shape needs something before the @ and a dot in the domain. Endings of two and three
  // letters pass here, while those of one letter ("c") and four ("info") are refused.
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
  int32_t Twice(int32_t& v) {
    v *= 2;
    return v;
  }
  std::string Greet(const std::string& who, std::string& greeting) { return greeting + " " + who; }
  // Its parameter is a Variant with no default, so an argument left out reaches the method as the
  // missing marker and can be told from a given one.
  Variant Kind(const Variant& v) { return Variant(v.IsMissing() ? "missing" : "given"); }
  // The write comes before the throw so that a test can see whether the caller's argument keeps
  // it.
  void Fail(int32_t& v) {
    v = 99;
    throw Error(err::kOverflow);
  }
  // The table is built on the first call and then shared by all Probe objects. Login and Sums do
  // nothing; they exist for their parameter lists, one with a name that hides its value and one
  // with eight entries, too many for an error text to show in full.
  const ClassInfo& Class() const override {
    static const ClassInfo info =
        ClassBuilder<Probe>("Probe")
            .Field("Name", &Probe::Name)
            .Method("Twice", &Probe::Twice, "v")
            .Method("Greet", &Probe::Greet, "who", Opt("greeting", "Hello"))
            .Method("Kind", &Probe::Kind, Opt("v"))
            .Method("Fail", &Probe::Fail, "v")
            .Method(
                "Login", [](Probe&, const std::string&, int32_t) {}, "user", "sPassword")
            .Method(
                "Sums", [](Probe&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {},
                "firstNumber", "secondNumber", "thirdNumber", "fourthNumber", Opt("fifthNumber"), Opt("sixthNumber"),
                Opt("seventhNumber"), Opt("eighthNumber"))
            .Build();
    return info;
  }
};

TEST(Dispatch, ByReferenceOptionalAndFields) {
  Probe p;
  std::vector<Variant> args{Variant(int32_t(21))};
  // Member names match in any letter case. Twice changes its argument and returns it, so 42 must
  // appear both as the result and in args[0].
  EXPECT_EQ(p.Invoke("twice", CallKind::Method, args).ToLong(), 42);
  EXPECT_EQ(args[0].ToLong(), 42);  // written back

  std::vector<Variant> one{Variant("Ann")};
  EXPECT_EQ(p.Invoke("GREET", CallKind::Method, one).ToString(), "Hello Ann");
  // An argument passed as missing is treated like one left off the end: both take the default
  // greeting.
  std::vector<Variant> missing{Variant("Ann"), Variant::Missing()};
  EXPECT_EQ(p.Invoke("Greet", CallKind::Method, missing).ToString(), "Hello Ann");
  std::vector<Variant> none;
  EXPECT_EQ(p.Invoke("Kind", CallKind::Method, none).ToString(), "missing");

  // Assigning a field passes the new value as the single argument.
  std::vector<Variant> put{Variant("new")};
  p.Invoke("name", CallKind::PropertyPut, put);
  EXPECT_EQ(p.Invoke("Name", CallKind::PropertyGet).ToString(), "new");

  std::vector<Variant> failing{Variant(int32_t(1))};
  EXPECT_EQ(ErrorNumber([&] { p.Invoke("Fail", CallKind::Method, failing); }), err::kOverflow);
  EXPECT_EQ(failing[0].ToLong(), 99);  // by-reference writes survive a failure
}

TEST(Dispatch, ErrorsNameWhatWasAskedAndWhatIsOffered) {
  Probe p;
  // An unknown member names the closest members (letter case ignored), not the whole list.
  struct Case {
    const char* asked;
    const char* description;
  };
  // Suggestions come closest first: "Nail" differs from Fail in one letter and from Name in two.
  // When nothing is near enough, the hint is left out altogether.
  const Case cases[] = {
      {"twise",
       "Object doesn't support this property or method: 'twise' is not a member of Probe "
       "(did you mean Twice?)"},
      {"GREETS",
       "Object doesn't support this property or method: 'GREETS' is not a member of Probe "
       "(did you mean Greet?)"},
      {"Nail",
       "Object doesn't support this property or method: 'Nail' is not a member of Probe "
       "(did you mean Fail, Name?)"},
      {"Unrelated", "Object doesn't support this property or method: 'Unrelated' is not a member of Probe"},
  };
  for (const auto& c : cases) {
    try {
      p.Invoke(c.asked);
      // Reached only if Invoke returns without throwing, which would otherwise let the case pass
      // unchecked.
      ADD_FAILURE() << c.asked;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kNoMember);
      EXPECT_EQ(e.description(), c.description);
      EXPECT_EQ(e.source(), "quillon.Probe");
    }
  }
  // Argument errors name the member and its parameters, or the argument refused and why; their
  // source names the class and the member. The text of an argument named like a secret is not shown.
  std::vector<Variant> none;
  std::vector<Variant> three{Variant(1), Variant(2), Variant(3)};
  std::vector<Variant> missing{Variant::Missing()};
  std::vector<Variant> text{Variant("abc")};
  std::vector<Variant> null{Variant::Null()};
  std::vector<Variant> tooBig{Variant(1e12)};
  // The text has 54 characters; the message is expected to quote the first 40 followed by dots, so
  // "tail" must not show.
  std::vector<Variant> longText{Variant(std::string(50, 'x') + "tail")};
  std::vector<Variant> password{Variant("ann"), Variant("hunter2")};
  std::vector<Variant> nine(9, Variant(1));
  struct ArgCase {
    const char* member;
    CallKind kind;
    // Points at one of the vectors above, since Invoke takes its arguments by reference and can
    // write to them.
    std::vector<Variant>* args;
    int32_t number;
    std::string description;
  };
  const std::string count = "Wrong number of arguments or invalid property assignment: ";
  const std::string whole = "a whole number from -2147483648 to 2147483647";
  // The rows cover a wrong number of arguments, a required argument marked missing, and values
  // that do not convert. In the signature, brackets mark optional parameters and those after the
  // sixth shrink to "...", though the range still counts all eight.
  const ArgCase argCases[] = {
      {"Greet", CallKind::Method, &three, err::kArgCount,
       count + "Greet(who, [greeting]) takes 1 to 2 arguments, 3 given"},
      {"Twice", CallKind::Method, &none, err::kArgCount, count + "Twice(v) takes 1 argument, 0 given"},
      {"Sums", CallKind::Method, &nine, err::kArgCount,
       count + "Sums(firstNumber, secondNumber, thirdNumber, fourthNumber, [fifthNumber], [sixthNumber], ...) "
               "takes 4 to 8 arguments, 9 given"},
      {"Name", CallKind::PropertyPut, &three, err::kArgCount,
       count + "Name is a field: reading it takes no arguments, assigning it takes 1; 3 given"},
      {"twice", CallKind::Method, &missing, err::kArgNotOptional, "Argument not optional: v of Twice"},
      {"Twice", CallKind::Method, &text, err::kTypeMismatch,
       "Type mismatch: argument v of Twice must be " + whole + ", got 'abc'"},
      {"Twice", CallKind::Method, &null, err::kInvalidNull,
       "Invalid use of Null: argument v of Twice must be " + whole + ", got Null"},
      {"Twice", CallKind::Method, &tooBig, err::kOverflow,
       "Overflow: argument v of Twice must be " + whole + ", got '1000000000000'"},
      {"Twice", CallKind::Method, &longText, err::kTypeMismatch,
       "Type mismatch: argument v of Twice must be " + whole + ", got '" + std::string(40, 'x') + "...'"},
      {"Login", CallKind::Method, &password, err::kTypeMismatch,
       "Type mismatch: argument sPassword of Login must be " + whole + ", got a text (not shown)"},
      {"Name", CallKind::PropertyPut, &null, err::kInvalidNull,
       "Invalid use of Null: the value of Name must be a text, got Null"},
  };
  for (const auto& c : argCases) {
    try {
      p.Invoke(c.member, c.kind, *c.args);
      ADD_FAILURE() << c.description;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.description;
      EXPECT_EQ(e.description(), c.description);
      // Compared in lower case because one row asks for "twice" while the member is declared as
      // Twice; the test leaves open which spelling the source carries.
      EXPECT_EQ(detail::Lower(e.source()), detail::Lower(std::string("quillon.Probe.") + c.member));
    }
  }
  EXPECT_EQ(ErrorNumber([] { CreateObject("quillon.NoSuchClass"); }), err::kCannotCreate);
}

TEST(Dispatch, SuggestsAtMostThreeClosestMembers) {
  ClassInfo ci = ClassBuilder<Probe>("Many")
                     .Method("Item1", [](Probe&) { return int32_t{1}; })
                     .Method("Item2", [](Probe&) { return int32_t{2}; })
                     .Method("Items", [](Probe&) { return int32_t{3}; })
                     .Method("Item", [](Probe&) { return int32_t{4}; })
                     .Method("Other", [](Probe&) { return int32_t{5}; })
                     .Build();
  // "ITEM" matches Item exactly apart from letter case, so it leads. Item1, Item2 and Items are
  // each one letter away, and the limit of three drops the last.
  EXPECT_EQ(ci.Closest("ITEM"), (std::vector<std::string>{"Item", "Item1", "Item2"}));
  EXPECT_EQ(ci.Closest("Othr"), (std::vector<std::string>{"Other"}));
  EXPECT_TRUE(ci.Closest("Completely different").empty());
}

// Members bound from a base class, a const member function and lambdas, with typed defaults.
struct Counter {
  int32_t count = 0;
  int32_t Add(int32_t by) { return count += by; }
};
// Counter is a plain struct and no Object, so this class shows that fields and methods of a second
// base can be bound through the derived class.
class Shared : public Object, public Counter {
 public:
  std::string label = "shared";
  std::string Label(const std::string& suffix) const { return label + suffix; }
  const ClassInfo& Class() const override {
    static const ClassInfo info =
        ClassBuilder<Shared>("Shared")
            .Field("count", &Counter::count)
            .Method("Add", &Counter::Add, Opt("by", int32_t{1}))
            .Method("Label", &Shared::Label, Opt("suffix", "!"))
            .Method(
                "Scaled", [](Shared& s, int16_t& factor) { factor = static_cast<int16_t>(factor * s.count); }, "factor")
            .Method(
                "Bad",
                [](Counter&, bool outOfMemory) -> int32_t {
                  if (outOfMemory) throw std::bad_alloc();
                  throw std::runtime_error("broken");
                },
                "outOfMemory")
            .Build();
    return info;
  }
};

TEST(Dispatch, BindsBaseConstAndLambdaMembers) {
  Shared s;
  EXPECT_EQ(s.Invoke("Add").ToLong(), 1);  // the typed default
  std::vector<Variant> five{Variant(int32_t{5})};
  // The object keeps its count between calls: 1 from the default above plus 5 gives 6, and Scaled
  // below multiplies its factor 2 by that 6 to give 12.
  EXPECT_EQ(s.Invoke("add", CallKind::Method, five).ToLong(), 6);
  EXPECT_EQ(s.Invoke("Count", CallKind::PropertyGet).ToLong(), 6);
  EXPECT_EQ(s.Invoke("Label").ToString(), "shared!");
  std::vector<Variant> factor{Variant(int16_t{2})};
  s.Invoke("Scaled", CallKind::Method, factor);
  EXPECT_EQ(factor[0].ToInteger(), 12);  // a lambda's by-reference parameter is written back

  // Exceptions that are no quillon::Error leave Invoke as errors 7 and 51.
  struct Case {
    bool outOfMemory;
    int32_t number;
    const char* description;
  };
  const Case cases[] = {{true, err::kOutOfMemory, "Out of memory"}, {false, err::kInternal, "Internal error: broken"}};
  for (const auto& c : cases) {
    std::vector<Variant> args{Variant(c.outOfMemory)};
    try {
      s.Invoke("Bad", CallKind::Method, args);
      ADD_FAILURE() << c.description;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.description);
      EXPECT_EQ(e.source(), "quillon.Shared");
    }
  }
}

TEST(RegistryTest, IgnoresLetterCaseListsSortedAndTakesConcurrentUse) {
  Registry<int> r;
  r.Add("Zeta", 1);
  r.Add("alpha", 2);
  // Replacing also takes over the new spelling, which is why Names() below lists ZETA and not
  // Zeta. Capitals sort before small letters there, so it precedes alpha.
  r.Add("ZETA", 3);  // the same name in other letters replaces the entry
  // An assertion, because the next line dereferences the pointer.
  ASSERT_NE(r.Find("zeta"), nullptr);
  EXPECT_EQ(*r.Find("zeta"), 3);
  EXPECT_EQ(r.Find("beta"), nullptr);
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"ZETA", "alpha"}));

  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  // Four threads add and look up at once. Each takes its own copy of t, as the loop goes on
  // changing the variable while they run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        r.Add("n" + std::to_string(t) + "_" + std::to_string(i), i);
        // "alpha" was added before the threads started, so every lookup must succeed whatever the
        // others insert: 4 times 200 makes 800.
        if (r.Find("ALPHA")) ++found;
      }
    });
  // The threads must end before the totals are read, and destroying a thread that was not joined
  // would end the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 800);
  // The names made by the threads are all different, so 800 of them join the two already there.
  EXPECT_EQ(r.Names().size(), 802u);
}

TEST(ErrorTrapTest, TrapsOnlyWhenSysDebugWasOnAtTheStart) {
  ThreadContext::Current().SysDebug = false;
  // The trap takes its decision from SysDebug when it is constructed, so the switch must be set
  // before this line. With it off, Run lets the error through to the caller.
  ErrorTrap untrapped;
  EXPECT_EQ(ErrorNumber([&] { untrapped.Run([] { throw Error(13); }, [](const Error&) {}); }), 13);

  ThreadContext::Current().SysDebug = true;
  ErrorTrap trapped;
  ThreadContext::Current().SysDebug = false;  // decided at the start
  std::string lastError;
  bool ok = trapped.Run([] { throw Error(6); }, [&](const Error& e) { lastError = ErrorTrap::NumberDescription(e); });
  // A trapped error goes to the handler, and Run reports it by returning false. The error was made
  // from its number alone, so the text "Overflow" is the standard one for 6.
  EXPECT_FALSE(ok);
  EXPECT_EQ(lastError, "6: Overflow");
}

TEST(Settings, EnvironmentOverFileOverridesOverAll) {
  // The test environment points QUILLON_CONFIG at the delivered file.
  EXPECT_EQ(settings::Get("cipher_key"), "MarbleTortoise");
  // An override wins over the value just read from the file.
  settings::Override("cipher_key", "Other");
  EXPECT_EQ(settings::Get("cipher_key"), "Other");
  settings::Override("cipher_key", std::nullopt);
  EXPECT_EQ(settings::Get("no_such_setting", "fallback"), "fallback");
}

}  // namespace
}  // namespace quillon
