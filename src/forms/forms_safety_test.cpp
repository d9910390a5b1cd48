// Every builder with hostile stored values: each reaches the page HTML-encoded and is
// registered raw; and, with both dictionaries filled, labels and switches cost no statement.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/html.hpp"
#include "db/database.hpp"
#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// Puts one string at a time through the page-fragment builders and compares what reaches the
// markup with what reaches the validator. Builders() pairs a name with a closure that fills an
// argument struct, or a table row for the telephone, and returns the fragment; two of the tests
// loop over that list. The validator is shared through the fixture, so it must be renewed before a
// build whose registered pairs are to be examined. The remaining checks count database statements
// and compare fragments built on several threads, which depends on the dictionaries held in the
// thread context.
class FormsSafety : public FormTest {
 protected:
  std::string Build(const char* member, std::vector<Variant> args) { return Call(member, args).ToString(); }

  // Each builder with `value` in every stored-value argument and every row shown; the
  // e-mail, names and numbers locked where the builder can lock them.
  std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> Builders() {
    // The closures hold this fixture's pointer, so the list must not outlive the test. Each one
    // makes its argument struct afresh, so no value carries over from an earlier call.
    return {
        {"BuildAddress",
         [this](const std::string& s) {
           AddressArgs a;
           a.details = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 2048;
           a.display = a.differentiator = a.add1 = a.add2 = a.add3 = a.town = a.county = a.postcode = a.country =
               a.comments = a.entity = s;
           return Build("BuildAddress", a.Args(ValidatorArg()));
         }},
        {"BuildAddress, rows clear",
         [this](const std::string& s) {
           AddressArgs a;
           a.display = a.differentiator = a.add1 = a.add2 = a.add3 = a.town = a.county = a.postcode = a.country =
               a.countryRef = a.comments = a.main = s;
           // Here details keeps its default, and the value also goes into countryRef and main. The
           // fragment must still contain it encoded and the validator must still receive it raw.
           a.showMain = false;
           return Build("BuildAddress", a.Args(ValidatorArg()));
         }},
        {"BuildUser",
         [this](const std::string& s) {
           UserArgs a;
           a.details = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512;
           a.readonly = 2 | 8 | 16 | 128 | 256 | 512;
           a.altView = 1024 | 2048;
           a.title = a.forename = a.surname = a.dob = a.gender = a.email = a.telStd = a.telNo = a.telExt = a.faxStd =
               a.faxNo = a.faxExt = a.niNumber = a.salutation = a.honours = s;
           return Build("BuildUser", a.Args(ValidatorArg()));
         }},
        {"BuildCompany",
         [this](const std::string& s) {
           CompanyArgs a;
           a.details = 16 | 32 | 64 | 2 | 2048 | 4096;
           a.readonly = 128 | 256 | 16 | 32;
           a.showParent = 1;
           a.name = a.email = a.telStd = a.telNo = a.telExt = a.faxStd = a.faxNo = a.faxExt = a.parentName = a.orgType =
               a.orgSts = s;
           return Build("BuildCompany", a.Args(ValidatorArg()));
         }},
        {"BuildGrabDetails",
         [this](const std::string& s) {
           GrabArgs a;
           a.details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 2048;
           a.details1 = 2 | 4;
           a.title = a.forename = a.surname = a.dob = a.gender = a.email = a.telStd = a.telNo = a.telExt = a.faxStd =
               a.faxNo = a.faxExt = a.niNumber = a.salutation = a.honours = s;
           return Build("BuildGrabDetails", a.Args(ValidatorArg()));
         }},
        {"BuildEmail",
         [this](const std::string& s) {
           EmailArgs a;
           a.email = s;
           a.readonly = true;
           return Build("BuildEmail", a.Args(ValidatorArg()));
         }},
        {"BuildTelephone",
         [this](const std::string& s) {
           // The closure runs once for each string with the same reference, so the row of the
           // previous run has to go first. The number is read from the table, which is why the
           // value is stored and not passed as an argument.
           Exec("DELETE FROM telephone WHERE telephone_ref = 900");
           Raw("INSERT INTO telephone (telephone_ref, individual_ref, type, std_code, number, extension, "
               "main_number) VALUES (900, 1, 1, " +
               Quoted(s) + ", " + Quoted(s) + ", " + Quoted(s) + ", 'N')");
           TelephoneArgs a;
           a.telephoneRef = 900;
           return Build("BuildTelephone", a.Args(ValidatorArg()));
         }},
    };
  }
  // Makes an SQL literal by doubling each apostrophe: O'Brien becomes 'O''Brien'. Without that,
  // the string with an apostrophe would end the literal early and break the INSERT.
  static std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }
};

TEST_F(FormsSafety, HostileStoredValuesReachThePageEncodedAndAreRegisteredRaw) {
  // The strings cover an element of its own, a quote that would close an attribute, an apostrophe
  // with an ampersand, and letters beyond ASCII.
  const std::string hostile[] = {
      "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>", "O'Brien & Sons",
      "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xCE\xA9",  // Café 東京 Ω: é is encoded, the others stay
  };
  for (const auto& [name, build] : Builders()) {
    for (const std::string& value : hostile) {
      // A new validator for each string, so that Registered() lists the pairs of this build alone.
      NewValidator();
      const std::string out = build(value);
      const std::string encoded = HtmlEncode(value);
      EXPECT_NE(out.find(encoded), std::string::npos) << name << ": " << value << "\n" << out;
      // For a string that encoding leaves unchanged, the raw and encoded texts are the same, and
      // this check would contradict the one above.
      if (encoded != value) {
        EXPECT_EQ(out.find(value), std::string::npos) << name << " wrote it raw: " << value;
      }
      bool raw = false, encodedToo = false;
      for (const auto& [field, registered] : Registered()) {
        raw |= registered == value;
        // A browser decodes entities before it posts a field, so a pair registered in encoded form
        // would never match the post. One such pair is enough to fail the builder, whereas the raw
        // text needs to appear in just one.
        encodedToo |= encoded != value && registered == encoded;
      }
      // The telephone fragment's number fields are not protected fields.
      if (std::string_view(name) != "BuildTelephone") {
        EXPECT_TRUE(raw) << name << ": " << value;
      }
      EXPECT_FALSE(encodedToo) << name << " registered the encoded text of " << value;
    }
  }
}

TEST_F(FormsSafety, WithBothDictionariesFilledLabelsAndSwitchesCostNoStatement) {
  // The demo texts hold every label the builders ask for.
  FillDictionaries();
  const std::string filled = "filled";
  for (const auto& [name, build] : Builders()) {
    if (std::string_view(name) == "BuildTelephone") continue;  // it reads the stored number
    // Taken anew for each builder, after the dictionaries are filled, so the comparison covers
    // this one build.
    const uint64_t before = db::StatementCount();
    EXPECT_FALSE(build(filled).empty()) << name;
    EXPECT_EQ(db::StatementCount(), before) << name;
  }
  // A new number costs only the query of its type code.
  TelephoneArgs a;
  a.isNew = true;
  // LookupRef runs before the count is taken, so whatever it costs is not part of the single
  // statement allowed below.
  a.addType = LookupRef("TELT", "FAXHOME");
  const uint64_t before = db::StatementCount();
  EXPECT_NE(Build("BuildTelephone", a.Args(ValidatorArg())).find("Fax:"), std::string::npos);
  EXPECT_EQ(db::StatementCount(), before + 1);

  // Without dictionaries every label goes to the table.
  ThreadContext::Current().DictShowText = nullptr;
  const uint64_t without = db::StatementCount();
  Build("BuildEmail", EmailArgs{}.Args(ValidatorArg()));
  // A lower bound: it requires that labels are queried again without tying the test to the exact
  // number of statements.
  EXPECT_GE(db::StatementCount(), without + 2);
}

TEST_F(FormsSafety, ThreadsSharingTheDictionariesBuildTheSameFragments) {
  // The text is changed before the dictionaries are filled, so that they pick it up; finding "NI
  // No:" in the fragment later depends on this order.
  Exec("UPDATE web_text SET web_text = 'NI No:' WHERE web_text_area = 'General' AND web_text_label = 'NiNumber'");
  FillDictionaries();
  UserArgs a;
  a.details = 2 | 4 | 8 | 16 | 64 | 512;
  a.readonly = 4 | 128;
  a.title = a.forename = a.surname = a.dob = a.gender = a.niNumber = a.telNo = "same";
  // Each call creates its own page object and validator, so the threads have in common the
  // arguments, which no one changes after this point, and the dictionaries.
  const auto build = [&a] {
    auto page = CreateObject("quillon.address");
    std::vector<Variant> args = a.Args(Variant(CreateObject("quillon.FormValidator")));
    return page->Invoke("BuildUser", CallKind::Method, args).ToString();
  };
  const std::string expected = build();
  ASSERT_NE(expected.find("NI No:"), std::string::npos) << "the label comes from the dictionary";

  // This refers to the context of the main thread. Inside the lambda, Current() gives the worker's
  // own context, which is why the connection string and dictionaries are copied across before the
  // first build.
  const ThreadContext& ctx = ThreadContext::Current();
  // One slot for each thread, sized before any starts: the threads write to different elements and
  // the vector never moves, so no lock is needed.
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      ThreadContext& mine = ThreadContext::Current();
      mine.ConnectionString = ctx.ConnectionString;
      mine.TextID = 1;
      mine.DictShowText = ctx.DictShowText;
      mine.DictWebConfig = ctx.DictWebConfig;
      // A thread stops at its first differing fragment and keeps it, so the failure message shows
      // the wrong markup itself.
      for (int round = 0; round < 20 && failures[t].empty(); ++round)
        if (const std::string out = build(); out != expected) failures[t] = out;
      // The worker gives up its references to the shared dictionaries and clears its connection
      // pool before it ends.
      mine.DictShowText = nullptr;
      mine.DictWebConfig = nullptr;
      db::ClearThreadPool();
    });
  }
  // Joining comes before reading the slots, and it also keeps the locals that the threads refer to
  // alive until they have finished.
  for (auto& th : threads) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
}  // namespace quillon::testing
