// Sixteen threads of mixed page work on one embedded database, for a bounded time: forms built,
// committed and checked, members and telephone numbers stored, addresses amended, merges,
// report page instances created (load and save) and statements generated. Each thread keeps
// a context of its own (connection string, text set, caller address) and checks it after every
// call; at the end every row a thread was told was stored is there, and nothing else of
// theirs. Runs under ThreadSanitizer too (the tsan preset); QUILLON_THREAD_TEST_SECONDS
// changes the time (default 3 seconds).
#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "documents/docx_test_support.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {
namespace {

constexpr int kThreads = 16;

Variant Call(Object& o, const char* member, std::vector<Variant> args = {}) {
  return o.Invoke(member, CallKind::Method, args);
}

double Seconds() {
  const char* s = std::getenv("QUILLON_THREAD_TEST_SECONDS");
  return s && *s ? std::atof(s) : 3.0;
}

// What the main thread looks up once and hands to every thread.
struct Shared {
  std::string path;  // the database file
  int32_t mobile = 0, home = 0, programme = 0;
  int16_t report = 0;
  std::string templatePath, scratch;
};

// What one thread did and was told was stored.
struct Outcome {
  int forms = 0, individuals = 0, telephones = 0, amendments = 0, merges = 0, pages = 0, documents = 0;
  int32_t individualRef = 0;
  std::string lastTown;
  std::string failure;  // the first thing that went wrong, empty when none
};

class PageThread {
 public:
  PageThread(int index, const Shared& shared, Outcome& out)
      : index_(index),
        shared_(shared),
        out_(out),
        // Distinct texts for the same file: blanks before the key are not part of it.
        connection_(std::string(index, ' ') + "Data Source=" + shared.path),
        textId_(index + 1),
        ip_("192.0.2." + std::to_string(index + 1)),
        tag_("thread " + std::to_string(index)) {}

  void Run(std::chrono::steady_clock::time_point until) {
    try {
      auto page = CreateObject("quillon.address");
      Call(*page, "Connection", {connection_});
      Call(*page, "TextID", {textId_});
      Call(*page, "RemoteHostIP", {ip_});
      Check("setting the context");
      Setup(*page);
      for (int round = 0; round == 0 || std::chrono::steady_clock::now() < until; ++round) Round(*page, round);
    } catch (const Error& e) {
      Fail("error " + std::to_string(e.number()) + ": " + e.description());
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

 private:
  void Fail(const std::string& what) {
    if (out_.failure.empty()) out_.failure = tag_ + ": " + what;
  }
  // The calling thread's context is still this thread's own.
  void Check(const char* after) {
    const ThreadContext& c = ThreadContext::Current();
    if (c.ConnectionString != connection_ || c.TextID != textId_ || c.RemoteHostIP != ip_)
      throw std::runtime_error(std::string("context changed after ") + after + ": connection \"" + c.ConnectionString +
                               "\", text set " + std::to_string(c.TextID) + ", address " + c.RemoteHostIP);
  }

  // A member of the thread's own with a home address it may edit, which the rounds amend in
  // place (the demo site's setting for home addresses).
  void Setup(Object& page) {
    out_.individualRef = Call(page, "AddIndividual", {"Mr", "Thread", tag_}).ToLong();
    Check("AddIndividual");
    ++out_.individuals;
    const int32_t location = Call(page, "InsertIndividualAddress",
                                  {out_.individualRef, "", "", "1 Thread Street", "", "", "Leeds", "", "LS1 1AA", "",
                                   int32_t{0}, shared_.home, int32_t{0}, int16_t{0}, "Y", uint8_t{1}})
                                 .ToLong();
    Check("InsertIndividualAddress");
    // The insert answers the new location; the rounds amend its link.
    auto c = db::Open(connection_);
    auto r = c->Execute("SELECT ind_loc_ref FROM individual_loc WHERE individual_ref = " +
                        std::to_string(out_.individualRef) + " AND location_ref = " + std::to_string(location));
    linkRef_ = r->Eof() ? 0 : r->Field(0).ToLong();
    r->Close();
    c->Close();
    if (linkRef_ <= 0) throw std::runtime_error("the new location is not linked to the member");
  }

  void Round(Object& page, int round) {
    const std::string k = std::to_string(round);
    Form(page, k);
    // A member and a telephone number, each reported stored by its reference.
    if (Call(page, "AddIndividual", {"Ms", "Round " + k, tag_}).ToLong() <= 0)
      throw std::runtime_error("AddIndividual stored nothing");
    Check("AddIndividual");
    ++out_.individuals;
    const std::string tel = Call(page, "InsertTelephoneNumber",
                                 {shared_.mobile, out_.individualRef, int32_t{0}, "0113", "555 " + k, "", "N", "", "",
                                  tag_ + " number " + k, "", int32_t{0}})
                                .ToString();
    Check("InsertTelephoneNumber");
    if (std::atoi(tel.c_str()) <= 0) throw std::runtime_error("InsertTelephoneNumber gave \"" + tel + "\"");
    ++out_.telephones;
    // The home address amended: its town is the round's.
    const std::string town = "Town " + std::to_string(index_) + "-" + k;
    const Variant amended = Call(page, "AmmendLocation", {"INDIVIDUAL", out_.individualRef,
                                                          linkRef_,     "",
                                                          "",           "1 Thread Street",
                                                          "",           "",
                                                          town,         "",
                                                          "LS1 1AA",    "",
                                                          int32_t{0},   "Y",
                                                          shared_.home, "",
                                                          false,        false,
                                                          int32_t{0},   int32_t{0},
                                                          int32_t{0},   int32_t{0},
                                                          "",           ""});
    Check("AmmendLocation");
    if (amended.ToLong() != linkRef_) throw std::runtime_error("AmmendLocation gave " + amended.ToString());
    out_.lastTown = town;
    ++out_.amendments;
    Merge();
    Report(k);
    if (round % 4 == 0) Document(k);
  }

  // A form built, committed and posted back: the stored fields pass, a changed one is refused.
  void Form(Object& page, const std::string& k) {
    auto validator = CreateObject("quillon.FormValidator");
    Call(*validator, "Connection", {connection_});
    Call(*validator, "Securita", {int32_t{3}});
    const std::string html =
        Call(page, "BuildTelephone",
             {int32_t{0}, true, shared_.mobile, "Y", std::to_string(shared_.mobile), "", "", false, Variant(validator)})
            .ToString();
    Check("BuildTelephone");
    if (html.find("Telephone") == std::string::npos) throw std::runtime_error("BuildTelephone built no form");
    const std::string marker = tag_ + " form " + k;
    Call(*validator, "Hidden", {"Marker", "Marker", marker});
    const std::string guid = validator->Invoke("sFormGuid", CallKind::PropertyGet).ToString();
    Call(*validator, "Commit");
    Check("Commit");
    ++out_.forms;
    // BuildTelephone registered main=Y for a new number; the page adds the marker.
    if (!Posted(guid, {{"main", "Y"}, {"Marker", marker}}, "")) throw std::runtime_error("a good post was refused");
    if (Posted(guid, {{"main", "Y"}, {"Marker", marker + "!"}}, "Marker  (single)"))
      throw std::runtime_error("a changed post passed");
  }
  bool Posted(const std::string& guid, const std::vector<std::pair<std::string, std::string>>& fields,
              const std::string& reason) {
    auto context = CreateObject("Host.ScriptingContext");
    Call(*context, "AddFormField", {"FormGuid", guid});
    for (const auto& [name, value] : fields) Call(*context, "AddFormField", {name, value});
    auto validator = CreateObject("quillon.FormValidator");
    Call(*validator, "OnStartPage", {Variant(context)});
    Call(*validator, "Connection", {connection_});
    Call(*validator, "Securita", {int32_t{3}});
    std::vector<Variant> name{Variant("")};
    const bool valid = validator->Invoke("IsValid", CallKind::Method, name).ToBool();
    Check("IsValid");
    if (!valid && name[0].ToString() != reason)
      throw std::runtime_error("IsValid refused with \"" + name[0].ToString() + "\"");
    return valid;
  }

  void Merge() {
    auto merge = CreateObject("quillon.MailMerge");
    std::vector<Variant> args{int32_t{1}};
    merge->Invoke("GetMergeFields", CallKind::Method, args);
    Check("GetMergeFields");
    std::vector<Variant> build{"Dear [Forename] [Surname]", int32_t{1}, int32_t{1}};
    const std::string text = merge->Invoke("BuildEmailText", CallKind::Method, build).ToString();
    Check("BuildEmailText");
    if (text != "Dear John Paul Smith") throw std::runtime_error("merged \"" + text + "\"");
    ++out_.merges;
  }

  // CreateNewPageInstance loads the report, stores the instance and saves the report.
  void Report(const std::string& k) {
    auto report = CreateObject("quillon.Report");
    Call(*report, "CreateNewPageInstance", {shared_.report, tag_ + " page " + k, tag_, ""});
    Check("CreateNewPageInstance");
    ++out_.pages;
  }

  void Document(const std::string& k) {
    auto doc = CreateObject("quillon.WordDoc");
    std::vector<Variant> programme{shared_.programme};
    doc->Invoke("IndProgrammeRef", CallKind::PropertyPut, programme);
    const std::string saved = shared_.scratch + "/" + std::to_string(index_) + "-" + k + ".docx";
    const bool made = Call(*doc, "GenerateCPDDocument", {shared_.templatePath, saved, connection_}).ToBool();
    Check("GenerateCPDDocument");
    if (!made || !std::filesystem::exists(saved))
      throw std::runtime_error("no statement: " + doc->Invoke("ErrDesc", CallKind::PropertyGet).ToString());
    ++out_.documents;
  }

  const int index_;
  const Shared& shared_;
  Outcome& out_;
  const std::string connection_;
  const int32_t textId_;
  const std::string ip_, tag_;
  int32_t linkRef_ = 0;
};

TEST(PageThreads, MixedWorkKeepsEveryRowAndEachThreadsContext) {
  SeededDatabase db;
  ScratchFolder scratch;
  auto check = db.Open();
  const auto number = [&](const std::string& sql) {
    auto r = check->Execute(sql);
    const Variant v = r->Field(0);
    r->Close();
    return v.ToLong();
  };
  Shared shared;
  shared.path = db.ConnectionString().substr(std::string("Data Source=").size());
  shared.mobile = number("SELECT lookup_ref FROM lookup WHERE lookup_code = 'MOBILE'");
  shared.home = number("SELECT lookup_ref FROM lookup WHERE lookup_code = 'HOME'");
  shared.programme = number("SELECT min(ind_prog_ref) FROM ind_programme");
  shared.report = static_cast<int16_t>(number("SELECT Report_REF FROM Report WHERE ReportName = 'Members by region'"));
  shared.templatePath = CpdTemplate();
  shared.scratch = scratch / "";
  shared.scratch.pop_back();

  std::vector<Outcome> outcomes(kThreads);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(Seconds()));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      PageThread(i, shared, outcomes[i]).Run(until);
      db::ClearThreadPool();
    });
  for (auto& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    const Outcome& o = outcomes[i];
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_EQ(o.failure, "");
    const std::string tag = "'thread " + std::to_string(i) + "'";
    EXPECT_EQ(number("SELECT count(*) FROM individual WHERE surname = " + tag), o.individuals);
    EXPECT_EQ(
        number("SELECT count(*) FROM telephone WHERE comments LIKE " + tag.substr(0, tag.size() - 1) + " number %'"),
        o.telephones);
    EXPECT_EQ(number("SELECT count(*) FROM ReportPageInstance WHERE PageName LIKE " + tag.substr(0, tag.size() - 1) +
                     " page %'"),
              o.pages);
    EXPECT_EQ(number("SELECT count(*) FROM FormValidatorData WHERE Name = 'Marker' AND Value LIKE " +
                     tag.substr(0, tag.size() - 1) + " form %'"),
              o.forms);
    if (o.amendments > 0) {
      auto r = check->Execute(
          "SELECT l.town FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE "
          "ll.individual_ref = " +
          std::to_string(o.individualRef) + " AND ll.valid_to IS NULL");
      EXPECT_EQ(r->Field(0).ToString(), o.lastTown);
      r->MoveNext();
      EXPECT_TRUE(r->Eof()) << "more than one current address";
      r->Close();
    }
    EXPECT_GT(o.documents, 0);
  }
  auto r = check->Execute("PRAGMA integrity_check");
  EXPECT_EQ(r->Field(0).ToString(), "ok");
  r->Close();
  check->Close();
}

}  // namespace
}  // namespace quillon::testing
