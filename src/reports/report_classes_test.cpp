// ReportParameterSet, ReportPageInstance and Report on the embedded engine's seeded report
// store, called through dispatch as pages call them.
#include <gtest/gtest.h>

#include "core/thread_context.hpp"
#include "reports/report.hpp"
#include "reports/report_test_support.hpp"

namespace quillon::report_test {
namespace {

// Reads the names through dispatch in the set's own order, so the comparisons below check order as
// well as content.
std::vector<std::string> PassNames(const ObjectPtr& set) {
  std::vector<std::string> names;
  for (const ObjectPtr& p : Walk(set)) names.push_back(Get(p, "ParameterDefPassName").ToString());
  return names;
}

using ParameterSet = SeededReport;

// This page has saved values for the two dates alone. The set therefore starts with the defaults
// of Region and Status and ends with StartDate and EndDate, although the definitions run Region,
// StartDate, EndDate, Status.
TEST_F(ParameterSet, LoadsDefaultsFirstAndSavedValuesLast) {
  ObjectPtr set = CreateObject("quillon.ReportParameterSet");
  Call(set, "LoadReportParameters", PageRef("Joined in the first quarter"), ReportRef(), std::string("tester"));
  EXPECT_EQ(Call(set, "ParameterCount"), Variant(int16_t{4}));
  EXPECT_EQ(PassNames(set), (std::vector<std::string>{"Region", "Status", "StartDate", "EndDate"}));
  ObjectPtr region = Obj(Call(set, "Item", int32_t{1}));
  EXPECT_EQ(Get(region, "ParameterValue"), Variant("All"));
  // Reference 0 marks a parameter that has no stored row yet; the saved EndDate below has a
  // reference other than 0.
  EXPECT_EQ(Get(region, "ParameterRef"), Variant(int16_t{0}));
  EXPECT_EQ(Get(region, "ParameterPublic"), Variant(false));
  EXPECT_EQ(Get(region, "ParameterUserContext"), Variant("tester"));
  // Text is looked up as the definition's reference, a number as a position from 1. Both ways must
  // lead to the same object, not to equal copies.
  ObjectPtr end = Obj(Call(set, "Item", std::to_string(DefinitionRef("EndDate"))));
  EXPECT_EQ(end, Obj(Call(set, "Item", int32_t{4})));
  EXPECT_EQ(Get(end, "ParameterValue"), Variant("31/03/2024"));
  EXPECT_NE(Get(end, "ParameterRef").ToLong(), 0);
  EXPECT_EQ(Get(end, "ParameterPublic"), Variant(true));
  // The saved value does not overwrite the definition's data: the default stays 31/12/2024 beside
  // the value 31/03/2024, and the order stays 3 although the parameter sits at position 4.
  EXPECT_EQ(Get(end, "ParameterDefDefaultValue"), Variant("31/12/2024"));
  EXPECT_EQ(Get(end, "ParameterDefOrder"), Variant(int16_t{3}));
  EXPECT_EQ(Get(end, "ParameterDataType"), Variant(int32_t{6}));
  // The two kinds of index fail differently: an unknown key is an invalid call, a position past
  // the end is a subscript error.
  EXPECT_EQ(ErrorNumber([&] { Call(set, "Item", std::string("999")); }), err::kInvalidCall);
  EXPECT_EQ(ErrorNumber([&] { Call(set, "Item", int32_t{5}); }), err::kSubscript);
  // The report connection lives only during the load.
  EXPECT_EQ(ThreadContext::Current().ReportConnection, nullptr);

  // The C++ range walks the same objects.
  auto& typed = dynamic_cast<ReportParameterSet&>(*set);
  // Goes through the class itself instead of the enumerator, to show that both walks give the same
  // order.
  std::vector<std::string> names;
  for (const auto& p : typed) names.push_back(p->ParameterDefPassName());
  EXPECT_EQ(names, PassNames(set));
}

// Loads a page of one report with the reference of another, so that the saved rows match none of
// the definitions read first.
TEST_F(ParameterSet, ASavedValueOfAnotherDefinitionAddsAParameter) {
  Exec("INSERT INTO Report (ReportName, ASPFileNameNew, ReportStatus) VALUES ('Other', 'x.asp', 1)");
  const int32_t other = Single("SELECT Report_REF FROM Report WHERE ReportName = 'Other'");
  Exec(
      "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, ParameterValueType, "
      "ParameterOrder) VALUES (" +
      std::to_string(other) + ", 'Town', 'Town', 3, 1)");
  ObjectPtr set = CreateObject("quillon.ReportParameterSet");
  // Report "Other" defines only Town; the page's saved rows belong to the other report's definitions.
  Call(set, "LoadReportParameters", PageRef("Joined in the first quarter"), static_cast<int16_t>(other),
       std::string("tester"));
  // Town comes from the definitions of "Other"; the page's saved dates find nothing to replace and
  // are added behind it.
  EXPECT_EQ(PassNames(set), (std::vector<std::string>{"Town", "StartDate", "EndDate"}));
}

// A definition occurs once in the set. Adding it again removes the parameter it had and appends
// the new one, so the count stays at 4 while the order changes.
TEST_F(ParameterSet, AddParameterReplacesAndMovesToTheEnd) {
  ObjectPtr set = CreateObject("quillon.ReportParameterSet");
  Call(set, "LoadReportParameters", PageRef("All members"), ReportRef(), std::string("tester"));
  // The last two arguments are left out and give reference 0 and not public, as checked below. The
  // first flag is the one that reads back as ParameterUserDefined.
  Call(set, "AddParameter", DefinitionRef("Region"), true, std::string("Region"), std::string("West"),
       std::string("Where"), int32_t{3});
  EXPECT_EQ(PassNames(set), (std::vector<std::string>{"StartDate", "EndDate", "Status", "Region"}));
  ObjectPtr region = Obj(Call(set, "Item", int32_t{4}));
  EXPECT_EQ(Get(region, "ParameterRef"), Variant(int16_t{0}));
  EXPECT_EQ(Get(region, "ParameterPublic"), Variant(false));
  EXPECT_EQ(Get(region, "ParameterUserDefined"), Variant(true));
  EXPECT_EQ(Get(region, "ParameterDefName"), Variant("Region"));
  // With both optional arguments given, the reference and the public flag are taken over. Status
  // moves from position 3 to 4, which pushes Region up to 3.
  Call(set, "AddParameter", DefinitionRef("Status"), false, std::string("Status"), int32_t{2}, std::string(""),
       int32_t{1}, int16_t{77}, true);
  ObjectPtr status = Obj(Call(set, "Item", int32_t{4}));
  EXPECT_EQ(Get(status, "ParameterRef"), Variant(int16_t{77}));
  EXPECT_EQ(Get(status, "ParameterPublic"), Variant(true));
  EXPECT_EQ(Call(set, "ParameterCount"), Variant(int16_t{4}));

  // A definition the store does not have: the call fails, the parameter it replaced stays removed.
  EXPECT_EQ(ErrorNumber([&] {
              // 999 stands for a definition reference that is not in the store, so the lookup of
              // the definition finds no row.
              Call(set, "AddParameter", int16_t{999}, false, std::string("x"), std::string("y"), std::string(""),
                   int32_t{3});
            }),
            err::kNoCurrentRecord);
  // Outside a load or AddParameter the report connection is not there.
  ThreadContext::Current().ReportConnection.reset();
  EXPECT_EQ(ErrorNumber([&] {
              Call(set, "privAddParameter", DefinitionRef("Region"), false, std::string("x"), std::string("y"),
                   std::string(""), int32_t{3});
            }),
            err::kObjectRequired);
  Call(set, "ClearReportParameters");
  EXPECT_EQ(Call(set, "ParameterCount"), Variant(int16_t{0}));
}

// Guards the step in which a save writes the new references back into the parameters. Without it
// the second save would insert four more rows instead of updating the first four.
TEST_F(ParameterSet, ASecondSaveUpdatesTheRowsTheFirstInserted) {
  const int16_t page = PageRef("All members");
  // Counted before the first save so that the checks hold whatever number of rows the seeded store
  // contains.
  const int32_t rowsBefore = Single("SELECT count(*) FROM ReportParameter");
  ObjectPtr set = CreateObject("quillon.ReportParameterSet");
  Call(set, "LoadReportParameters", page, ReportRef(), std::string("tester"));
  Put(Obj(Call(set, "Item", int32_t{1})), "ParameterValue", Variant("East"));
  Call(set, "SaveReportParameters");
  // All four parameters are still defaults, so the save inserts four rows, the unchanged ones
  // included, and links each to the page.
  EXPECT_EQ(Single("SELECT count(*) FROM ReportParameter"), rowsBefore + 4);
  const std::string xrefOfPage =
      "SELECT count(*) FROM ReportPageInstanceParameter WHERE ReportPageInstance_REF = " + std::to_string(page);
  EXPECT_EQ(Single(xrefOfPage), 4);
  // These references are what the second save goes by to update instead of insert.
  for (const ObjectPtr& p : Walk(set)) EXPECT_NE(Get(p, "ParameterRef").ToLong(), 0);

  Put(Obj(Call(set, "Item", int32_t{1})), "ParameterValue", Variant("South"));
  Call(set, "SaveReportParameters");
  EXPECT_EQ(Single("SELECT count(*) FROM ReportParameter"), rowsBefore + 4);  // no orphan rows
  EXPECT_EQ(Single(xrefOfPage), 4);

  // A fresh set proves that the values came from the store. All four are saved values now, and
  // they come back in definition order because no default is left to go first.
  ObjectPtr again = CreateObject("quillon.ReportParameterSet");
  Call(again, "LoadReportParameters", page, ReportRef(), std::string("tester"));
  EXPECT_EQ(PassNames(again), (std::vector<std::string>{"Region", "StartDate", "EndDate", "Status"}));
  EXPECT_EQ(Get(Obj(Call(again, "Item", int32_t{1})), "ParameterValue"), Variant("South"));
}

// Texts may arrive with plain or with doubled apostrophes, and both must end up as the same stored
// text. The expected strings hold two apostrophe characters, which is the stored form itself and
// not SQL quoting.
TEST_F(ParameterSet, ApostrophesReachTheStoreDoubledOnceWhateverFormTheyWereGivenIn) {
  const int16_t page = PageRef("All members");
  // The second pass loads the rows the first one stored for the same page, so it also covers an
  // update of texts that are already doubled.
  for (const char* context : {"d'Arcy", "d''Arcy"}) {
    ObjectPtr set = CreateObject("quillon.ReportParameterSet");
    Call(set, "LoadReportParameters", page, ReportRef(), std::string(context));
    ObjectPtr region = Obj(Call(set, "Item", int32_t{1}));
    Put(region, "ParameterName", Variant(std::string(context) == "d'Arcy" ? "O'Brien" : "O''Brien"));
    // Also carries a blank at either end, which the save removes: the row holds "it''s" without
    // them.
    Put(region, "ParameterValue", Variant(" it''s "));
    Call(set, "SaveReportParameters");
    // Read after the save, since a parameter that was still a default has reference 0 before it.
    const std::string ref = Get(region, "ParameterRef").ToString();
    EXPECT_EQ(Text("SELECT ParameterName FROM ReportParameter WHERE ReportParameter_REF = " + ref), "O''Brien");
    EXPECT_EQ(Text("SELECT ParameterValue FROM ReportParameter WHERE ReportParameter_REF = " + ref), "it''s");
    EXPECT_EQ(Text("SELECT ParameterContextRef FROM ReportParameter WHERE ReportParameter_REF = " + ref), "d''Arcy")
        << context;
    EXPECT_EQ(Text("SELECT UserContext FROM ReportPageInstanceParameter WHERE ReportParameter_REF = " + ref), "d''Arcy")
        << context;
  }
}

using PageInstance = SeededReport;

// The page is filled in by hand and never loaded, so it starts without a reference; that is what
// makes the first save an insert.
TEST_F(PageInstance, TheFirstSaveInsertsAndKeepsTheReferenceTheNextUpdates) {
  ObjectPtr page = CreateObject("quillon.ReportPageInstance");
  Put(page, "ReportRef", Variant(ReportRef()));
  Put(page, "PageName", Variant("O'Brien's page"));
  Put(page, "PageReportRef", Variant(int16_t{9}));
  Put(page, "ReportPageUserContext", Variant("tester"));
  Call(page, "SavePageInstance");
  // The save puts the new row's reference into the object, and the checks below find the row
  // through it.
  const int32_t ref = Get(page, "ReportPageInstanceRef").ToLong();
  ASSERT_GT(ref, 0);
  const std::string row = " FROM ReportPageInstance WHERE ReportPageInstance_REF = " + std::to_string(ref);
  EXPECT_EQ(Text("SELECT PageName" + row), "O''Brien''s page");
  EXPECT_EQ(Single("SELECT PageReportStatus" + row), 1);  // a new instance starts active
  // Counted after the insert, so that an equal number after the second save shows an update of the
  // same row.
  const int32_t pages = Single("SELECT count(*) FROM ReportPageInstance");
  Put(page, "PageReportStatus", Variant(int32_t{2}));
  Call(page, "SavePageInstance");
  EXPECT_EQ(Single("SELECT count(*) FROM ReportPageInstance"), pages);
  EXPECT_EQ(Single("SELECT PageReportStatus" + row), 2);
  EXPECT_EQ(Get(page, "ReportPageInstanceRef").ToLong(), ref);
  // The set was never loaded: it has nothing to save, and an assignment to the reference fails.
  EXPECT_EQ(ErrorNumber([&] { Put(page, "ReportPageInstanceRef", Variant(int16_t{1})); }), err::kNoMember);
}

// Follows a name with an apostrophe through a load and a save. Inside the SQL literal the
// apostrophes are doubled once more, so four of them store two.
TEST_F(PageInstance, ALoadedNameReadsInDisplayFormAndIsSavedAsStored) {
  Exec("UPDATE ReportPageInstance SET PageName = 'O''''Brien' WHERE PageName = 'All members'");
  const int16_t ref = static_cast<int16_t>(
      Single("SELECT ReportPageInstance_REF FROM ReportPageInstance WHERE PageName = 'O''''Brien'"));
  ObjectPtr page = CreateObject("quillon.ReportPageInstance");
  // Added before the load on purpose, to check afterwards that loading does not empty the
  // temporary entries.
  Call(page, "AddTempParameter", std::string("kept"), std::string("1"));
  Call(page, "LoadPageInstance", ref, std::string("tester"));
  // A page name is shown with the single apostrophe, unlike a report's name, which reads back in
  // stored form.
  EXPECT_EQ(Get(page, "PageName"), Variant("O'Brien"));
  EXPECT_EQ(Get(page, "ReportRef"), Variant(ReportRef()));
  EXPECT_EQ(Get(page, "PageReportRef"), Variant(int16_t{3}));
  EXPECT_EQ(Call(Obj(Get(page, "ParameterSet")), "ParameterCount"), Variant(int16_t{4}));
  // Asking twice gives the same object, so a change made through one access is seen by the next
  // and by a save.
  EXPECT_EQ(Obj(Get(page, "ParameterSet")), Obj(Get(page, "ParameterSet")));
  EXPECT_TRUE(Call(page, "CheckInstanceTempParameterExists", std::string("KEPT")).ToBool());  // a load keeps the list
  Call(page, "SavePageInstance");
  // The name was shown with one apostrophe and must be doubled again on its way back, or the load
  // and save would alter the row.
  EXPECT_EQ(Text("SELECT PageName FROM ReportPageInstance WHERE ReportPageInstance_REF = " + std::to_string(ref)),
            "O''Brien");
}

// The reference is set before the row is looked for, so it stays in the object although the load
// failed and the store has no such page.
TEST_F(PageInstance, LoadingAReferenceTheStoreLacksFailsAfterTakingIt) {
  ObjectPtr page = CreateObject("quillon.ReportPageInstance");
  EXPECT_EQ(ErrorNumber([&] { Call(page, "LoadPageInstance", int16_t{999}, std::string("")); }), err::kNoCurrentRecord);
  EXPECT_EQ(Get(page, "ReportPageInstanceRef"), Variant(int16_t{999}));
}

// The lists live in the page instance alone, so no seeded store is needed. Temporary and
// user-defined entries have to follow the same rules, hence one body for both.
TEST(PageInstanceLists, KeysIgnoreCaseAndPositionsCountAsPresent) {
  for (const char* list : {"Temp", "UserDefined"}) {
    // The dispatch names are put together from the list's name: "Temp" gives AddTempParameter,
    // PageInstanceTempParameterItem, CheckInstanceTempParameterExists and RemoveTempParameter.
    const std::string add = std::string("Add") + list + "Parameter";
    const std::string item = std::string("PageInstance") + list + "ParameterItem";
    const std::string exists = std::string("CheckInstance") + list + "ParameterExists";
    const std::string remove = std::string("Remove") + list + "Parameter";
    ObjectPtr page = CreateObject("quillon.ReportPageInstance");
    Call(page, add, std::string("a"), std::string("first"));
    Call(page, add, std::string("b"), std::string("other"));
    // "A" equals "a" as a key, so the first entry is replaced and the new one goes to the end. The
    // list then runs b, A, which is why position 2 is looked at next; the key keeps the case it
    // was last given in.
    Call(page, add, std::string("A"), std::string("second"));
    ObjectPtr last = Obj(Call(page, item, int32_t{2}));
    EXPECT_EQ(Get(last, "ParameterKey"), Variant("A")) << list;
    EXPECT_EQ(Get(last, "ParameterValue"), Variant("second")) << list;
    EXPECT_EQ(Obj(Call(page, item, std::string("a"))), last);
    EXPECT_FALSE(Call(page, exists, std::string("never")).ToBool()) << list;
    EXPECT_TRUE(Call(page, exists, std::string("B")).ToBool()) << list;
    EXPECT_TRUE(Call(page, exists, int32_t{3}).ToBool()) << list;  // position 3 of 2: error 9 counts as present
    // The same position that counts as present above still cannot be fetched, so a true answer for
    // a number does not promise an entry.
    EXPECT_EQ(ErrorNumber([&] { Call(page, item, int32_t{3}); }), err::kSubscript);
    EXPECT_EQ(ErrorNumber([&] { Call(page, item, std::string("never")); }), err::kInvalidCall);
    Call(page, remove, std::string("b"));
    EXPECT_FALSE(Call(page, exists, std::string("b")).ToBool());
    // Removing a key a second time is an error, not a quiet no-op; callers unsure of a key have to
    // check for it first.
    EXPECT_EQ(ErrorNumber([&] { Call(page, remove, std::string("b")); }), err::kInvalidCall);
  }
}

using ReportTest = SeededReport;

// Covers what a load takes over from the store and how a left-out user context spreads from the
// report to its pages and on to their parameters.
TEST_F(ReportTest, LoadWithoutContextUsesUnknownEverywhere) {
  const int16_t ref = ReportRef();
  ObjectPtr report = CreateObject("quillon.Report");
  // A new report has status 0; the "unknown" code 99 appears after a reset, so the two states can
  // be told apart.
  EXPECT_EQ(Get(report, "ReportStatus"), Variant(int32_t{0}));
  EXPECT_EQ(ErrorNumber([&] { Get(report, "OriginalParameterCount"); }), err::kObjectRequired);
  // Changed before the load, so that the values read below can have come from the store alone. The
  // four apostrophes in the literal store two.
  Exec("UPDATE Report SET ReportStatus = 2, ReportName = 'O''''Brien' WHERE Report_REF = " + std::to_string(ref));
  Call(report, "LoadReport", ref);
  EXPECT_EQ(Get(report, "Report_REF"), Variant(ref));
  EXPECT_EQ(Get(report, "ReportStatus"), Variant(int32_t{2}));
  EXPECT_EQ(Get(report, "ReportName"), Variant("O''Brien"));
  EXPECT_EQ(Get(report, "ReportFileNameNew"), Variant("members_by_region.rpt"));
  EXPECT_EQ(Get(report, "ReportUserContext"), Variant("Unknown"));
  EXPECT_EQ(Get(report, "PageInstanceCount"), Variant(int16_t{3}));
  EXPECT_EQ(Get(report, "OriginalParameterCount"), Variant(int16_t{4}));
  // A definition is found under its reference as text or by its position, and StartDate is second
  // in the definitions' order; both must give the same object.
  ObjectPtr def = Obj(Call(report, "OriginalParameterItem", std::to_string(DefinitionRef("StartDate"))));
  EXPECT_EQ(Get(def, "ParameterPassName"), Variant("StartDate"));
  EXPECT_EQ(Get(def, "ParameterValueType"), Variant(int32_t{6}));
  EXPECT_EQ(Obj(Call(report, "OriginalParameterItem", int32_t{2})), def);

  std::vector<ObjectPtr> pages = Walk(report);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(Get(pages[0], "PageName"), Variant("Northern members 2024"));
  EXPECT_EQ(Obj(Call(report, "PageInstanceItem", int32_t{1})), pages[0]);
  // The page's reference turned into text is its key in the report, the form CurrentPageInstance
  // and the address rely on too.
  EXPECT_EQ(Obj(Call(report, "PageInstanceItem", Get(pages[0], "ReportPageInstanceRef").ToString())), pages[0]);
  for (const ObjectPtr& page : pages) {
    EXPECT_EQ(Get(page, "ReportPageUserContext"), Variant("Unknown"));
    // The parameter sets get the replaced context "Unknown", not the empty text the caller's
    // omission stands for.
    for (const ObjectPtr& p : Walk(Obj(Get(page, "ParameterSet"))))
      EXPECT_EQ(Get(p, "ParameterUserContext"), Variant("Unknown"));
  }
  // The C++ range over the report walks the same page instances.
  std::vector<ObjectPtr> typed;
  // The report is itself a range over its pages; comparing pointers shows that it hands out the
  // objects the enumerator gave, in the same order.
  for (const auto& page : dynamic_cast<Report&>(*report)) typed.push_back(page);
  EXPECT_EQ(typed, pages);

  // Saved back doubled once, not twice.
  Call(report, "SaveReport");
  EXPECT_EQ(Text("SELECT ReportName FROM Report WHERE Report_REF = " + std::to_string(ref)), "O''Brien");
  // The replaced context is stored as well, so a save after such a load writes "Unknown" to the
  // report's row.
  EXPECT_EQ(Text("SELECT ContextUser FROM Report WHERE Report_REF = " + std::to_string(ref)), "Unknown");
}

TEST_F(ReportTest, SetupReportToRenderChoosesTheCurrentPageWithoutCheckingIt) {
  ObjectPtr report = CreateObject("quillon.Report");
  Call(report, "SetupReportToRender", ReportRef(), PageRef("All members"));
  EXPECT_EQ(Get(Obj(Call(report, "CurrentPageInstance")), "PageName"), Variant("All members"));
  // The load itself succeeds with a page reference that does not exist. The error comes later,
  // from the first call that needs the page.
  Call(report, "SetupReportToRender", ReportRef(), int16_t{999});
  EXPECT_EQ(ErrorNumber([&] { Call(report, "CurrentPageInstance"); }), err::kInvalidCall);
}

// Starts from a loaded report to show that the call's own reload does not add the existing pages a
// second time.
TEST_F(ReportTest, CreateNewPageInstanceTakesTheNextPageNumberAndMakesItCurrent) {
  ObjectPtr report = LoadedReport();
  const int before = Get(report, "PageInstanceCount").ToLong();
  Call(report, "CreateNewPageInstance", ReportRef(), std::string("Joined in May"), std::string("d'Arcy"));
  EXPECT_EQ(Get(report, "PageInstanceCount").ToLong(), before + 1);
  ObjectPtr current = Obj(Call(report, "CurrentPageInstance"));
  EXPECT_EQ(Get(current, "PageName"), Variant("Joined in May"));
  // The highest page number of the seeded report is 3, held by "All members", so the new page gets
  // 4.
  EXPECT_EQ(Get(current, "PageReportRef"), Variant(int16_t{4}));
  // The object shows the context as it was given, while the row checked below holds it with the
  // apostrophe doubled.
  EXPECT_EQ(Get(current, "ReportPageUserContext"), Variant("d'Arcy"));
  const std::string ref = Get(current, "ReportPageInstanceRef").ToString();
  EXPECT_EQ(Text("SELECT ContextUser FROM ReportPageInstance WHERE ReportPageInstance_REF = " + ref), "d''Arcy");
  // The save at its end stored the new page's parameters: one row per definition.
  EXPECT_EQ(Single("SELECT count(*) FROM ReportPageInstanceParameter WHERE ReportPageInstance_REF = " + ref), 4);
}

// Uses a report that was loaded before, so the checks show that its old pages are gone: the reset
// comes first, then the reference is taken, then the missing row raises the error.
TEST_F(ReportTest, ALoadOfAReportTheStoreLacksFailsAfterTheReset) {
  ObjectPtr report = LoadedReport();
  EXPECT_EQ(ErrorNumber([&] { Call(report, "LoadReport", int16_t{999}); }), err::kNoCurrentRecord);
  EXPECT_EQ(Get(report, "Report_REF"), Variant(int16_t{999}));
  EXPECT_EQ(Get(report, "PageInstanceCount"), Variant(int16_t{0}));
  // The reset's code is still there because the stored status is read after the row check that
  // failed.
  EXPECT_EQ(Get(report, "ReportStatus"), Variant(int32_t{99}));
}

}  // namespace
}  // namespace quillon::report_test
