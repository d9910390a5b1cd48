// Database faults under the library's operations: for each operation, every read, write, sync
// and lock call it makes on the embedded database fails in turn (and the disk fills at every
// write), each time on a fresh copy of the demo database. Each run must fail with a clear
// error or succeed with the result of a run without faults; afterwards the thread's next call
// is served, the file passes integrity_check, what was committed before is still stored and
// the operation's rows are either all there or none (or a partial state the operation
// documents).
#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "testing/fault_vfs.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {
namespace {

// What a call gave: its result on success, else why it failed (a failure value and LastError).
struct Result {
  bool ok;
  std::string text;
};
using Call = std::function<Result()>;

struct Operation {
  const char* name;
  // Prepares objects and committed rows on the fresh copy, and returns the call under test.
  std::function<Call()> prepare;
  // One row of what the operation stores; empty for an operation that only reads.
  std::string state;
  // Whether a state other than before and after is one the operation may leave when it fails.
  std::function<bool(const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const std::vector<std::string>& left)>
      partial;
  // A failed call, made again on the same objects without faults, completes it: the state is
  // that of a run without faults (nothing stored twice, nothing left behind).
  bool retry = false;
};

Variant Invoke(Object& o, std::string_view member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}

// Fault points swept per kind: every call in the release build; under the sanitizers, which
// make each run many times slower, calls spread evenly up to this many, the last one always
// included. QUILLON_FAULT_POINTS sets it (0: every call).
int MaxPoints() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  int points = 24;
#else
  int points = 0;
#endif
  if (const char* env = std::getenv("QUILLON_FAULT_POINTS")) points = std::atoi(env);
  return points > 0 ? points : 1 << 30;
}

// The cells of a row as Single() gives it.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> f;
  for (size_t b = 0, e; b <= row.size(); b = e + 1) {
    e = row.find('|', b);
    if (e == std::string::npos) e = row.size();
    f.push_back(row.substr(b, e - b));
  }
  return f;
}

// A member's failure value (0, False) with the reason it leaves in LastError.
Result Returned(Object& o, bool ok, std::string result) {
  return ok ? Result{true, std::move(result)}
            : Result{false, Invoke(o, "LastError", {}, CallKind::PropertyGet).ToString()};
}

class IoFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FaultVfs::Install(); }

  void SetUp() override {
    auto& c = ThreadContext::Current();
    c.SysDebug = false;
    c.OnErrorOnly = false;
    c.TextID = 1;
    path_ = db::ConnectionOption(db_.ConnectionString(), "Data Source");
    db::ClearThreadPool();
    std::filesystem::copy_file(path_, path_ + ".template");
    vfs_.Watch(std::filesystem::path(path_).parent_path().string() + "/");
  }
  void TearDown() override {
    vfs_.Reset();
    vfs_.Watch("");
    ThreadContext::Current().SysDebug = false;
  }

  void FreshCopy() {
    db::ClearThreadPool();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
    std::filesystem::copy_file(path_ + ".template", path_);
  }
  std::string Single(const std::string& sql) {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    std::string row;
    for (int i = 0; i < r->FieldCount(); ++i) row += (i ? "|" : "") + r->Field(i).ToString();
    return row;
  }
  void Exec(const std::string& sql) { db_.Open()->Execute(sql); }

  struct Outcome {
    bool ok = false;
    std::string text;  // the result, or the failure
    std::string state;
    std::string retried;  // the state after the failed call was made again
  };

  // One run with the fault armed (none when n is 0).
  Outcome RunOnce(const Operation& op, FaultKind kind, int n, bool sticky, const std::string& label) {
    FreshCopy();
    vfs_.Reset();
    Exec("INSERT INTO web_config (global_config, setting) VALUES ('committed_before', 'kept')");
    Call call = op.prepare();
    db::ClearThreadPool();  // the call opens its connection under the fault too
    if (n > 0)
      vfs_.Arm(kind, n, sticky);
    else
      vfs_.Reset();
    Outcome out;
    try {
      const Result r = call();
      out.ok = r.ok;
      out.text = r.text;
      if (!r.ok) {
        EXPECT_NE(r.text, "") << label << ": failed without a reason";
      }
    } catch (const Error& e) {
      EXPECT_NE(e.number(), 0) << label;
      EXPECT_FALSE(e.description().empty()) << label;
      out.text = std::to_string(e.number()) + ": " + e.description();
    } catch (const std::exception& e) {
      ADD_FAILURE() << label << ": not a quillon::Error: " << e.what();
      out.text = e.what();
    }
    if (n == 0)
      counts_ = {vfs_.Calls(FaultKind::Read), vfs_.Calls(FaultKind::Write), vfs_.Calls(FaultKind::Sync),
                 vfs_.Calls(FaultKind::Lock)};
    vfs_.Disarm();
    // The thread's pool serves the next call, whatever the failed one left behind.
    try {
      EXPECT_EQ(Single("SELECT setting FROM web_config WHERE global_config = 'committed_before'"), "kept") << label;
    } catch (const Error& e) {
      ADD_FAILURE() << label << ": the next call failed: " << e.description();
    }
    db::ClearThreadPool();
    EXPECT_EQ(Single("PRAGMA integrity_check"), "ok") << label;
    if (!op.state.empty()) out.state = Single(op.state);
    if (op.retry && !out.ok) {
      try {
        EXPECT_TRUE(call().ok) << label << ": the call again";
      } catch (const Error& e) {
        ADD_FAILURE() << label << ": the call again failed: " << e.description();
      }
      db::ClearThreadPool();
      out.retried = Single(op.state);
    }
    return out;
  }

  void Sweep(const Operation& op) {
    const Outcome clean = RunOnce(op, FaultKind::Read, 0, false, std::string(op.name) + " without faults");
    ASSERT_TRUE(clean.ok) << op.name << ": " << clean.text;
    const std::vector<int> counts = counts_;
    std::string before;
    if (!op.state.empty()) {
      FreshCopy();
      Exec("INSERT INTO web_config (global_config, setting) VALUES ('committed_before', 'kept')");
      op.prepare();
      db::ClearThreadPool();
      before = Single(op.state);
      ASSERT_NE(before, clean.state) << op.name << " changes nothing the test sees";
    }
    const auto allowed = [&](const std::string& left) {
      return left == before || left == clean.state ||
             (op.partial && op.partial(Fields(before), Fields(clean.state), Fields(left)));
    };

    int runs = 0, failed = 0;
    for (FaultKind kind : kFaultKinds) {
      const int calls = counts[static_cast<size_t>(kind == FaultKind::Full ? FaultKind::Write : kind)];
      for (bool sticky : {false, true}) {
        if (kind == FaultKind::Full && !sticky) continue;  // a full disk stays full
        const int stride = (calls + MaxPoints() - 1) / MaxPoints();
        for (int n = 1; n <= calls; n = n < calls && n + stride > calls ? calls : n + stride) {
          const std::string label = std::string(op.name) + ", " + FaultKindName(kind) + " fault at call " +
                                    std::to_string(n) + (sticky ? " and after" : " only");
          const Outcome o = RunOnce(op, kind, n, sticky, label);
          ++runs;
          if (!o.ok) ++failed;
          if (o.ok) {
            EXPECT_EQ(o.text, clean.text) << label << ": reported success";
            EXPECT_EQ(o.state, clean.state) << label << ": reported success";
          } else {
            if (op.retry) {
              EXPECT_EQ(o.retried, clean.state) << label << " (" << o.text << "), made again";
            }
            EXPECT_TRUE(allowed(o.state)) << label << " (" << o.text << ") left " << o.state << "; before " << before
                                          << ", after " << clean.state;
          }
          if (HasFailure()) return;
        }
      }
    }
    // The sweep reached the operation's I/O: some of its faults made it fail.
    EXPECT_GT(failed, 0) << op.name;
    std::printf("[ %s: %d faulted runs, %d failed; calls read %d write %d sync %d lock %d ]\n", op.name, runs, failed,
                counts[0], counts[1], counts[2], counts[3]);
  }

  SeededDatabase db_;
  FaultVfs& vfs_ = FaultVfs::Install();
  std::string path_;
  std::vector<int> counts_;
};

TEST_F(IoFaults, AddressInsert) {
  Sweep({"InsertIndividualAddress",
         [&]() -> Call {
           Exec("INSERT INTO individual (title, surname) VALUES ('Ms', 'Faulted')");
           const std::string person = Single("SELECT max(individual_ref) FROM individual");
           Exec("INSERT INTO member (individual_ref, account_name) VALUES (" + person + ", 'Ms Faulted')");
           auto a = CreateObject("quillon.address");
           return [a, person] {
             std::vector<Variant> args{
                 std::stoi(person), "",  "",         "1 Fault Lane", "", "", "Leeds", "", "LS1 1AA", "", 0, 0, 0,
                 int16_t{0},        "Y", uint8_t{1}, false,          "", ""};
             const int32_t ref = a->Invoke("InsertIndividualAddress", CallKind::Method, args).ToLong();
             return Returned(*a, ref > 0, std::to_string(ref));
           };
         },
         "SELECT (SELECT count(*) FROM location), (SELECT count(*) FROM individual_loc il JOIN individual i ON "
         "i.individual_ref = il.individual_ref WHERE i.surname = 'Faulted' AND il.main_location = 'Y'), (SELECT "
         "count(*) FROM member m JOIN individual i ON i.individual_ref = m.individual_ref WHERE i.surname = 'Faulted' "
         "AND m.invoice_location IS NOT NULL)",
         // The location is stored first; a link that then fails leaves it unlinked.
         [](const auto& before, const auto& after, const auto& left) {
           return left == std::vector<std::string>{after[0], before[1], before[2]};
         }});
}

TEST_F(IoFaults, AmendmentReplacingALocation) {
  // Mr Smith's work address (link 2): the demo settings replace work addresses.
  Sweep({"AmmendLocation",
         [&]() -> Call {
           auto a = CreateObject("quillon.address");
           const std::string stored = Single(
               "SELECT isNull(l.display_name, ''), isNull(ll.differentiator, ''), isNull(l.address1, ''), "
               "isNull(l.address2, ''), isNull(l.address3, ''), isNull(l.county, ''), isNull(l.postcode, ''), "
               "isNull(l.country, ''), isNull(l.country_ref, 0), isNull(ll.main_location, ''), isNull(ll.type, 0) "
               "FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 2");
           const std::vector<std::string> f = Fields(stored);
           return [a, f] {
             std::vector<Variant> args{"INDIVIDUAL",
                                       1,
                                       2,
                                       f[0],
                                       f[1],
                                       f[2],
                                       f[3],
                                       f[4],
                                       "Ripon",
                                       f[5],
                                       f[6],
                                       f[7],
                                       std::stoi(f[8]),
                                       f[9],
                                       std::stoi(f[10]),
                                       "",
                                       false,
                                       false,
                                       0,
                                       0,
                                       0,
                                       0,
                                       "",
                                       ""};
             const int32_t r = a->Invoke("AmmendLocation", CallKind::Method, args).ToLong();
             return Returned(*a, r > 0, std::to_string(r));
           };
         },
         "SELECT (SELECT count(*) FROM location), (SELECT count(*) FROM individual_loc WHERE individual_ref = 1 AND "
         "valid_to IS NULL), (SELECT count(*) FROM individual_loc WHERE ind_loc_ref = 2 AND valid_to IS NULL), "
         "(SELECT count(*) FROM individual_loc WHERE individual_ref = 1 AND valid_to IS NULL AND main_location = 'Y')",
         // The new location is stored first, then linked; the old link is ended last.
         [](const auto& before, const auto& after, const auto& left) {
           const std::string linked = std::to_string(std::stoi(before[1]) + 1);
           return left == std::vector<std::string>{after[0], before[1], before[2], before[3]} ||
                  left == std::vector<std::string>{after[0], linked, before[2], before[3]};
         }});
}

TEST_F(IoFaults, FormCommit) {
  Sweep({"FormValidator.Commit",
         [&]() -> Call {
           auto v = CreateObject("quillon.FormValidator");
           Invoke(*v, "Securita", {3});
           Invoke(*v, "Readonly", {"Town", "Leeds"});
           Invoke(*v, "Readonly", {"Surname", "O'Brien"});
           Invoke(*v, "Readonly", {"MemberNo", "17"});
           return [v] {
             Invoke(*v, "Commit");
             return Result{true, ""};
           };
         },
         "SELECT (SELECT count(*) FROM FormValidator), (SELECT count(*) FROM FormValidatorData)",
         {},
         /*retry=*/true});
}

TEST_F(IoFaults, ReportSave) {
  Sweep({"Report.SaveReport",
         [&]() -> Call {
           auto r = CreateObject("quillon.Report");
           const int16_t ref = static_cast<int16_t>(
               std::stoi(Single("SELECT Report_REF FROM Report WHERE ReportName = 'Members by region'")));
           Invoke(*r, "LoadReport", {ref, "tester"});
           std::vector<Variant> name{"Members by area"};
           r->Invoke("ReportName", CallKind::PropertyPut, name);
           return [r] {
             Invoke(*r, "SaveReport");
             return Result{true, ""};
           };
         },
         "SELECT (SELECT count(*) FROM Report WHERE ReportName = 'Members by area'), (SELECT count(*) FROM "
         "ReportPageInstance), (SELECT count(*) FROM ReportParameter), (SELECT count(*) FROM "
         "ReportPageInstanceParameter)",
         // The name is saved first, then each page instance's parameters one by one, each row
         // before its cross-reference.
         [](const auto& before, const auto& after, const auto& left) {
           const int parameters = std::stoi(left[2]), xrefs = std::stoi(left[3]);
           return left[0] == after[0] && left[1] == before[1] && std::stoi(before[3]) <= xrefs && xrefs <= parameters &&
                  parameters <= std::stoi(after[2]) && parameters - xrefs <= 1;
         },
         /*retry=*/true});
}

TEST_F(IoFaults, MailMergeRead) {
  Sweep({"MailMerge.BuildEmailText",
         [&]() -> Call {
           auto m = CreateObject("quillon.MailMerge");
           return [m] {
             std::vector<Variant> args{"Dear [Forename] [Surname], member [MemberNo].", 1, 1};
             const std::string merged = m->Invoke("BuildEmailText", CallKind::Method, args).ToString();
             return Result{true, merged};
           };
         },
         "",
         {}});
}

}  // namespace
}  // namespace quillon::testing
