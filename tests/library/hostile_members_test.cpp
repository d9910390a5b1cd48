// Hostile texts in every text (String or Variant) argument of every member of every registered class, walked from
// the dispatch tables: each call either succeeds or fails with a quillon::Error that has a
// number and a description; a refused call commits nothing to the database; the database
// passes its integrity check afterwards; and nothing is written outside the scratch folder
// the calls run in. Classes registered later are walked without changes here; a class whose
// members need an object in some state first gets a line in the setup table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <quillon/quillon.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "core/settings.hpp"
#include "core/thread_context.hpp"
#include "documents/docx_test_support.hpp"
#include "testing/host_files.hpp"
#include "testing/hostile_texts.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {
namespace {

// The shared hostile texts, and what only a walk over every member adds: statement
// separators, markup, invalid UTF-8, terminal escapes and a text beyond any column.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all = HostileTexts();
    for (std::string more :
         {"1; DROP TABLE individual", "{d} ${e} %s %n", "<script>alert(1)</script>\"><img src=x onerror=alert(2)>&amp;",
          "bad \xC3\x28 utf-8 \xFF\xFE \xE2\x82", "\x1b[2J\x1b]0;title\x07"})
      all.push_back(std::move(more));
    all.push_back(std::string(20000, 'L'));
    return all;
  }();
  return texts;
}

bool IsConnectionParameter(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("connection") != std::string::npos;
}

// An ordinary value of a parameter's type; a connection string is left to the thread's.
Variant Ordinary(const ParamInfo& p) {
  if (p.type == "String" || p.type == "Variant") return IsConnectionParameter(p.name) ? Variant("") : Variant("1");
  if (p.type == "Long") return Variant(int32_t{1});
  if (p.type == "Integer") return Variant(int16_t{1});
  if (p.type == "Byte") return Variant(uint8_t{1});
  if (p.type == "Boolean") return Variant(false);
  if (p.type == "Double") return Variant(1.0);
  if (p.type == "Date") return Variant(Date{45000.0});
  return Variant();  // objects: none
}

Variant Call(Object& o, const char* member, std::vector<Variant> args = {}) {
  return o.Invoke(member, CallKind::Method, args);
}

// What a class's objects need before their members can do their work.
const std::map<std::string, std::function<void(Object&)>>& ClassSetup() {
  static const std::map<std::string, std::function<void(Object&)>> setup = {
      {"quillon.FormValidator",
       [](Object& o) {
         auto context = CreateObject("Host.ScriptingContext");
         Call(*context, "AddFormField", {"FormGuid", "0F0F0F0F-1111-2222-3333-444444444444"});
         Call(o, "OnStartPage", {Variant(context)});
       }},
      {"quillon.WordDoc", [](Object& o) { Call(o, "SetOptions", {CpdTemplate()}); }},
      {"quillon.Report", [](Object& o) { Call(o, "LoadReport", {int16_t{1}}); }},
      {"quillon.MailMerge", [](Object& o) { Call(o, "GetMergeFields", {int32_t{1}}); }},
  };
  return setup;
}

// The entries of a folder, or everything below it (nothing when there is no such folder).
std::set<std::string> Entries(const std::filesystem::path& dir, bool below = false) {
  std::set<std::string> names;
  std::error_code ec;
  if (!below) {
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().string());
    return names;
  }
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec))
    names.insert(it->path().string());
  return names;
}

class HostileMembers : public ::testing::Test {
 protected:
  // The calls run in the scratch folder, and the settings that say where the library keeps
  // files of its own (INI files, the class registry) name places in it; the folder the test
  // started in and the library's state directory must stay as they were.
  void SetUp() override {
    started_ = std::filesystem::current_path();
    state_ = settings::StateDirectory();
    outside_ = Entries(started_);
    stateBefore_ = Entries(state_, true);
    std::filesystem::current_path(scratch_ / "");
  }
  void TearDown() override {
    std::filesystem::current_path(started_);
    EXPECT_EQ(Entries(started_), outside_) << "a call wrote outside its scratch folder";
    EXPECT_EQ(Entries(state_, true), stateBefore_) << "a call wrote into the state directory " << state_;
  }

  // Changes committed by any connection but the test's since the last call.
  int64_t DataVersion() {
    auto r = check_->Execute("PRAGMA data_version");
    const int64_t v = r->Field(0).ToLong();
    r->Close();
    return v;
  }

  // One call with `hostile` in argument `index` (or put into the field), ordinary values in
  // the others, on a fresh object of the class in a fresh context.
  void Try(const std::string& progId, const MemberInfo& m, size_t index, const std::string& hostile) {
    ThreadContext::Reset();
    ThreadContext::Current().ConnectionString = db_.ConnectionString();
    std::shared_ptr<Object> o = CreateObject(progId);
    if (auto s = ClassSetup().find(progId); s != ClassSetup().end()) s->second(*o);
    std::vector<Variant> args;
    CallKind kind = CallKind::Method;
    if (m.kind == MemberKind::Field) {
      kind = CallKind::PropertyPut;
      args.emplace_back(hostile);
    } else {
      for (const ParamInfo& p : m.params) args.push_back(Ordinary(p));
      args[index] = Variant(hostile);
    }
    const int64_t before = DataVersion();
    ++calls_;
    try {
      o->Invoke(m.name, kind, args);
      if (DataVersion() != before) ++committed_;
    } catch (const Error& e) {
      ++refused_;
      EXPECT_NE(e.number(), 0);
      EXPECT_NE(e.number(), err::kInternal) << e.what();  // a standard exception escaped a member
      EXPECT_FALSE(e.description().empty());
      EXPECT_EQ(DataVersion(), before) << "a refused call committed a change: " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a quillon::Error: " << e.what();
    }
  }

  std::filesystem::path started_, state_;
  std::set<std::string> outside_, stateBefore_;
  SeededDatabase db_;
  ScratchFolder scratch_;
  ScopedSetting iniDirectory_{"ini_directory", scratch_ / "ini"};
  ScopedSetting registryFile_{"registry_file", scratch_ / "classes.reg"};
  std::unique_ptr<db::Connection> check_ = db_.Open();
  int calls_ = 0, refused_ = 0, committed_ = 0;
};

TEST_F(HostileMembers, EveryTextArgumentGetsSuccessOrAClearError) {
  std::set<std::string> classesWithText;
  for (const std::string& progId : RegisteredProgIds()) {
    const ClassInfo& info = CreateObject(progId)->Class();
    for (const MemberInfo& m : info.members) {
      std::vector<size_t> positions;
      if (m.kind == MemberKind::Field) {
        if (m.resultType == "String" || m.resultType == "Variant") positions.push_back(0);
      } else {
        for (size_t i = 0; i < m.params.size(); ++i)
          if (m.params[i].type == "String" || m.params[i].type == "Variant") positions.push_back(i);
      }
      for (size_t index : positions) {
        classesWithText.insert(progId);
        for (const std::string& hostile : Texts()) {
          SCOPED_TRACE(progId + "." + m.name + " argument " + std::to_string(index) + ": " + hostile.substr(0, 40));
          Try(progId, m, index, hostile);
        }
      }
    }
  }
  // The walk reached the classes pages pass texts to, and both outcomes occurred.
  for (const char* progId : {"quillon.address", "quillon.FormValidator", "quillon.MailMerge", "quillon.WordDoc",
                             "quillon.Report", "quillon.dedupe", "Scripting.Dictionary"})
    EXPECT_TRUE(classesWithText.count(progId)) << progId;
  std::printf("%d calls, %d refused, %d stored something\n", calls_, refused_, committed_);
  EXPECT_GT(refused_, 0);
  EXPECT_GT(committed_, 0);  // the probe of refused calls sees what a call commits
  EXPECT_LT(refused_, calls_);

  auto r = check_->Execute("PRAGMA integrity_check");
  EXPECT_EQ(r->Field(0).ToString(), "ok");
  r->Close();
}

}  // namespace
}  // namespace quillon::testing
