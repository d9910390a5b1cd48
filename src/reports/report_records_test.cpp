// The record classes and the report codes, through dispatch as pages use them.
#include <gtest/gtest.h>

#include <quillon/reports.hpp>

#include "reports/report_test_support.hpp"

namespace quillon::report_test {
namespace {

// A zero ParameterRef matters beyond display: it makes SaveReportParameters insert a row instead
// of updating one.
TEST(ReportParameter, StartsUnknownEmptyAndUnreferenced) {
  ObjectPtr p = CreateObject("quillon.ReportParameter");
  EXPECT_EQ(Get(p, "ParameterDataType"), Variant(int32_t{7}));
  EXPECT_EQ(Get(p, "ParameterDefValueType"), Variant(int32_t{7}));
  EXPECT_EQ(Get(p, "ParameterValue"), Variant(""));
  for (const char* ref : {"ParameterRef", "ParameterDefinitionRef", "ParameterDefOrder"})
    EXPECT_EQ(Get(p, ref), Variant(int16_t{0})) << ref;
  for (const char* flag : {"ParameterUserDefined", "ParameterPublic"}) EXPECT_EQ(Get(p, flag), Variant(false)) << flag;
}

// Each case writes a stored form and reads it back. Doubled apostrophes collapse pair by pair, so
// four become two and a single one is left alone. ParameterValue also loses its outer spaces,
// while the pass name and the default value come back untouched.
TEST(ReportParameter, DisplayGettersUndoTheDoublingAndPlainOnesDoNot) {
  struct Case {
    const char* property;
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {"ParameterName", "O''Brien", "O'Brien"},
      {"ParameterName", "O'Brien", "O'Brien"},
      {"ParameterName", "a''''b", "a''b"},
      {"ParameterPrompt", "it''s", "it's"},
      {"ParameterDefName", "it''s", "it's"},
      {"ParameterDefPrompt", "it''s", "it's"},
      {"ParameterUserContext", "d''Arcy", "d'Arcy"},
      {"ParameterDefPassName", "O''Brien", "O''Brien"},
      {"ParameterDefDefaultValue", "O''Brien", "O''Brien"},
      {"ParameterValue", "  O''Brien Ltd ", "O'Brien Ltd"},
  };
  for (const Case& k : cases) {
    ObjectPtr p = CreateObject("quillon.ReportParameter");
    // A marker that reveals a setter writing into the name by mistake. The check below skips the
    // ParameterName cases, because they overwrite the marker themselves.
    Put(p, "ParameterName", Variant("kept"));
    Put(p, k.property, Variant(k.stored));
    EXPECT_EQ(Get(p, k.property).ToString(), k.read) << k.property << " " << k.stored;
    if (std::string(k.property) != "ParameterName") {
      EXPECT_EQ(Get(p, "ParameterName").ToString(), "kept");
    }
  }
}

// A number is accepted but read back as text, so 12 returns as "12", and an empty Variant reads as
// an empty string.
TEST(ReportParameter, ValueKeepsAnyKindAndReadsAsText) {
  ObjectPtr p = CreateObject("quillon.ReportParameter");
  Put(p, "ParameterValue", Variant(int32_t{12}));
  EXPECT_EQ(Get(p, "ParameterValue"), Variant("12"));
  Put(p, "ParameterValue", Variant());
  EXPECT_EQ(Get(p, "ParameterValue"), Variant(""));
  // Storing Null succeeds; the error appears only when the value is read, because Null has no text
  // form.
  Put(p, "ParameterValue", Variant::Null());
  EXPECT_EQ(ErrorNumber([&] { Get(p, "ParameterValue"); }), err::kInvalidNull);
  // A code outside the enumeration is stored as given.
  Put(p, "ParameterDataType", Variant(int32_t{42}));
  EXPECT_EQ(Get(p, "ParameterDataType"), Variant(int32_t{42}));
  // References are 16-bit, with 32767 as the largest value, so 40000 must be refused instead of
  // wrapping round.
  EXPECT_EQ(ErrorNumber([&] { Put(p, "ParameterRef", Variant(int32_t{40000})); }), err::kOverflow);
}

TEST(ReportRecords, OriginalParameterAndEntryStartEmpty) {
  ObjectPtr d = CreateObject("quillon.ReportOriginalParameter");
  // Compared through ToLong so that the check does not depend on the integer width of each
  // property.
  for (const char* number : {"ReportParameterDefinitionRef", "ReportRef", "ParameterValueType", "ParameterOrder"})
    EXPECT_EQ(Get(d, number).ToLong(), 0) << number;
  for (const char* text : {"ParameterName", "ParameterPassName", "ParameterDefaultValue", "ParameterPrompt"})
    EXPECT_EQ(Get(d, text), Variant("")) << text;
  // Unlike the display getters of ReportParameter, this record returns the doubled apostrophe
  // exactly as stored.
  Put(d, "ParameterName", Variant("O''Brien"));
  EXPECT_EQ(Get(d, "ParameterName"), Variant("O''Brien"));
  ObjectPtr e = CreateObject("quillon.ReportPageInstanceTpParam");
  EXPECT_EQ(Get(e, "ParameterKey"), Variant(""));
  EXPECT_EQ(Get(e, "ParameterValue"), Variant(""));
}

// Reads each code by name through dispatch and compares it with the constant that C++ callers
// compile against.
TEST(ReportConstants, DispatchGivesTheCodesOfThePublicHeader) {
  ObjectPtr k = CreateObject("quillon.ReportConstants");
  const std::pair<const char*, int32_t> codes[] = {
      {"rpdtNumber", rpdtNumber},
      {"rpdtDateTime", rpdtDateTime},
      {"rpdtText", rpdtText},
      {"rpdtBoolean", rpdtBoolean},
      {"rpdtCurrency", rpdtCurrency},
      {"rpdtDate", rpdtDate},
      {"rpdtUnknown", rpdtUnknown},
      {"rpdtSQL", rpdtSQL},
      {"rpisActive", rpisActive},
      {"rpisPaused", rpisPaused},
      {"rpisDeleted", rpisDeleted},
      {"rpisNotConfigured", rpisNotConfigured},
      {"rsRepStatusActive", rsRepStatusActive},
      {"rsRepStatusPaused", rsRepStatusPaused},
      {"rsRepStatusDeleted", rsRepStatusDeleted},
      {"rsRepStatusUnknown", rsRepStatusUnknown},
  };
  for (const auto& [name, code] : codes) EXPECT_EQ(Get(k, name), Variant(code)) << name;
  // The loop would still pass if header and dispatch changed alike; these literals pin three of
  // the numbers themselves.
  EXPECT_EQ(rsRepStatusUnknown, 99);
  EXPECT_EQ(rpdtDate, 6);
  EXPECT_EQ(rpisNotConfigured, 4);
}

}  // namespace
}  // namespace quillon::report_test
