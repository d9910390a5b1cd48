// The render address, byte for byte. The expected texts were built by hand from the address's
// rules, with every digest computed independently (Python's hashlib.md5 over the text's
// Windows-1252 bytes, which for these texts are the low bytes of their UTF-16 units).
#include <gtest/gtest.h>

#include "reports/report.hpp"
#include "reports/report_test_support.hpp"

namespace quillon::report_test {
namespace {

// The key is appended to a value before hashing, so another text here changes every filled-in
// PCheckSum in the expected addresses. The digests then have to be computed again outside the
// program, not copied from its output.
const std::string kKey = "s3cret";

using RenderUrl = SeededReport;

// Page 0 leaves the optional reference out of the dispatch call, which makes the report fall back
// to its current page instance. Any other number is passed on and must be the reference of a
// loaded page instance.
std::string Url(const ObjectPtr& report, int16_t page = 0) {
  return page ? Call(report, "ReportRenderURL", kKey, page).ToString()
              : Call(report, "ReportRenderURL", kKey).ToString();
}

// Nothing is saved for this page, so the definitions' defaults are rendered in definition order. A
// parameter that sends its own value gets its checksum pair twice, and a date has its day, month
// and year pairs and the flag between the two.
TEST_F(RenderUrl, TextDateAndNumberParametersOfTheirOwnValues) {
  ObjectPtr report = CreateObject("quillon.Report");
  Call(report, "SetupReportToRender", ReportRef(), PageRef("All members"));
  // Parts carry no leading zero: 01/01/2024 gives StartDateD=1 and StartDateM=1. Both share their
  // digest with Status=1, since the hashed text is "1" plus the key in all three.
  EXPECT_EQ(Url(report),
            "RenderReport.asp?Region=All&PCheckSum1=62e892b86c835b4c0747f08c390c0778&PCheckSum1="
            "62e892b86c835b4c0747f08c390c0778&StartDate=01%2F01%2F2024&PCheckSum2=f172079ad492f071bf029ce3afc0b603&"
            "StartDateD=1&PCheckSum2D=3f4ca313bea82f930e7cd8e6533c3548&StartDateM=1&PCheckSum2M="
            "3f4ca313bea82f930e7cd8e6533c3548&StartDateY=2024&PCheckSum2Y=82abf20ed858544fbc8a8540fd95e00e&"
            "PCheckSumDateCheck2=Y&PCheckSum2=f172079ad492f071bf029ce3afc0b603&EndDate=31%2F12%2F2024&PCheckSum3="
            "2b77cfbdf8ff8d1acbf14740120d5d91&EndDateD=31&PCheckSum3D=c4ea4ae39470b3c813f917a2b221d098&EndDateM=12&"
            "PCheckSum3M=7e4d9de62d127192bedff5d69a6a985c&EndDateY=2024&PCheckSum3Y=82abf20ed858544fbc8a8540fd95e00e&"
            "PCheckSumDateCheck3=Y&PCheckSum3=2b77cfbdf8ff8d1acbf14740120d5d91&Status=1&PCheckSum4="
            "3f4ca313bea82f930e7cd8e6533c3548&PCheckSum4=3f4ca313bea82f930e7cd8e6533c3548&ParamCount=4");
}

// The page has a saved value for Region, and saved values come after defaults, so Region is
// rendered fourth here and not first.
TEST_F(RenderUrl, TemporaryAndUserDefinedEntriesSupplyTheValue) {
  ObjectPtr report = LoadedReport();
  const int16_t north = PageRef("Northern members 2024");
  ObjectPtr page = Obj(Call(report, "PageInstanceItem", std::to_string(north)));
  // Region's saved value "North" names a temporary entry; a user-defined entry for Region loses to it.
  Call(page, "AddTempParameter", std::string("north"), std::string("Nord & Co"));
  Call(page, "AddUserDefinedParameter", std::string("Region"), std::string("ignored"));
  // User-defined entries keyed by definition name: one that is no date, one that is.
  Call(page, "AddUserDefinedParameter", std::string("Joined from"), std::string("soon"));
  // The key differs in case from the definition's name to show that the lookup ignores case.
  Call(page, "AddUserDefinedParameter", std::string("joined TO"), std::string("05/03/2024"));
  // Entries get one closing checksum fewer: Region ends after a single PCheckSum4, while Status,
  // which has no entry, repeats PCheckSum3. "soon" is no date and gets no date pairs. 05/03/2024
  // is read day first, as D=5 and M=3.
  EXPECT_EQ(Url(report, north),
            "RenderReport.asp?StartDate=soon&PCheckSum1=0354ef8e83d9223bce10ccd4fb4a203a&EndDate=05%2F03%2F2024&"
            "PCheckSum2=facb81411cb0465ab2c0b97a7c1c6e83&EndDateD=5&PCheckSum2D=92ae9daeae31239777d08be13a75a3d8&"
            "EndDateM=3&PCheckSum2M=3e9853ed42eea03cb494097f6f6f9c75&EndDateY=2024&PCheckSum2Y="
            "82abf20ed858544fbc8a8540fd95e00e&PCheckSumDateCheck2=Y&Status=1&PCheckSum3="
            "3f4ca313bea82f930e7cd8e6533c3548&PCheckSum3=3f4ca313bea82f930e7cd8e6533c3548&Region=Nord+%26+Co&"
            "PCheckSum4=78af70c6ba4af7c3fe097816254958a0&ParamCount=4");
}

// Covers a null before any digest exists, a null after one, and a value full of characters that
// need encoding.
TEST_F(RenderUrl, NullParametersRepeatTheLastDigestAndValuesAreEncoded) {
  ObjectPtr report = CreateObject("quillon.Report");
  Call(report, "SetupReportToRender", ReportRef(), PageRef("All members"));
  ObjectPtr set = Obj(Get(Obj(Call(report, "CurrentPageInstance")), "ParameterSet"));
  // Item hands out the object the set holds, so the new value is what the render call below reads.
  // The page instance must therefore be the report's own, not a second loaded copy.
  Put(Obj(Call(set, "Item", int32_t{1})), "ParameterValue", Variant("[/NULL]"));
  // A tab, a full stop and U+00E9 beside the separators; the date parameter's value is no date.
  Put(Obj(Call(set, "Item", int32_t{2})), "ParameterValue", Variant("x&y=z%\t\xC3\xA9."));
  Put(Obj(Call(set, "Item", int32_t{3})), "ParameterValue", Variant("[/NULL]"));
  // A null parameter drops its name and value but keeps its separators, hence "?&" at the start
  // and "&&" before PCheckSum3. PCheckSum1 is empty because nothing was hashed yet; PCheckSum3
  // repeats the digest of parameter 2.
  EXPECT_EQ(Url(report),
            "RenderReport.asp?&PCheckSum1=&StartDate=x%26y%3Dz%25%9%E9%2E&PCheckSum2="
            "ce2222325284849a1b89fe3002320040&PCheckSum2=ce2222325284849a1b89fe3002320040&&PCheckSum3="
            "ce2222325284849a1b89fe3002320040&Status=1&PCheckSum4=3f4ca313bea82f930e7cd8e6533c3548&PCheckSum4="
            "3f4ca313bea82f930e7cd8e6533c3548&ParamCount=4");
}

TEST_F(RenderUrl, OneParameterNoParametersAndPagesThatAreNotThere) {
  Exec("INSERT INTO Report (ReportName, ASPFileNameNew, ReportStatus) VALUES ('Names', 'Render.asp', 1)");
  Exec("INSERT INTO Report (ReportName, ASPFileNameNew, ReportStatus) VALUES ('Bare', 'Bare.asp', 1)");
  const auto names = static_cast<int16_t>(Single("SELECT Report_REF FROM Report WHERE ReportName = 'Names'"));
  const auto bare = static_cast<int16_t>(Single("SELECT Report_REF FROM Report WHERE ReportName = 'Bare'"));
  // The type is not a date type, and the new page has no saved value, so the default 'A B' is what
  // gets rendered.
  Exec(
      "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, ParameterDefaultValue, "
      "ParameterValueType, ParameterOrder) VALUES (" +
      std::to_string(names) + ", 'Name', 'Name', 'A B', 3, 1)");
  ObjectPtr report = CreateObject("quillon.Report");
  Call(report, "CreateNewPageInstance", names, std::string("Only page"));
  // The blank travels as "+", but the digest is taken over "A B" plus the key, before encoding.
  EXPECT_EQ(Url(report),
            "Render.asp?Name=A+B&PCheckSum1=994ab15f933d6c6bde50c687b044d00e&PCheckSum1="
            "994ab15f933d6c6bde50c687b044d00e&ParamCount=1");
  Call(report, "CreateNewPageInstance", bare, std::string("Empty"));
  // With no parameters the loop adds nothing, so the count follows the question mark directly with
  // its own ampersand.
  EXPECT_EQ(Url(report), "Bare.asp?&ParamCount=0");
  // Both calls fail on the page lookup: 999 is no loaded reference, and a new report has current
  // page 0 and no page instances at all.
  EXPECT_EQ(ErrorNumber([&] { Url(report, 999); }), err::kInvalidCall);
  EXPECT_EQ(ErrorNumber([&] { Url(CreateObject("quillon.Report")); }), err::kInvalidCall);
  // A stored Null value cannot be read as text.
  ObjectPtr loaded = CreateObject("quillon.Report");
  Call(loaded, "SetupReportToRender", ReportRef(), PageRef("All members"));
  ObjectPtr set = Obj(Get(Obj(Call(loaded, "CurrentPageInstance")), "ParameterSet"));
  Put(Obj(Call(set, "Item", int32_t{1})), "ParameterValue", Variant::Null());
  EXPECT_EQ(ErrorNumber([&] { Url(loaded); }), err::kInvalidNull);
}

// Calls the encoder directly, without a report or a store. Inputs are UTF-8 bytes, so one expected
// code can stand for two or three input bytes.
TEST(UrlEncode, KeepsLettersAndDigitsAndEncodesTheRestByCodePage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Az09", "Az09"},
      {"a b", "a+b"},
      {"\t\n", "%9%A"},
      {"-_.~*", "%2D%5F%2E%7E%2A"},
      {"\xC3\xA9\xC3\xA0", "%E9%E0"},
      {"\xE2\x82\xAC", "%80"},  // the euro sign is 0x80 in Windows-1252
      {"\xC5\x81", "%3F"},      // outside the code page: its question mark
      {"\xC3\xA9t\xC3\xA9", "%E9t%E9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reports::UrlEncode(in), out) << in;
}

}  // namespace
}  // namespace quillon::report_test
