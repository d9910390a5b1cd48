// Crash safety: a child process stores members and their locations through the library in a
// loop, telling the parent over a pipe after each call that reported success; the parent
// kills it (SIGKILL) at a random moment after its first stored member, many times over. After each kill the database
// file passes integrity_check and holds everything the child reported, and nothing more than the one call that was
// under way.
#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {
namespace {

// The child: stores until killed. Each line is written with one write() (shorter than
// PIPE_BUF, so never torn): "I <individual>" once the member is stored, "L <individual>
// <link>" once its location is.
[[noreturn]] void StoreUntilKilled(int out, int round) {
  try {
    auto a = CreateObject("quillon.address");
    for (int i = 0;; ++i) {
      const std::string surname = "Crash " + std::to_string(round) + "-" + std::to_string(i);
      std::vector<Variant> person{"Mr", "Kit", surname, "", "", "", 0, "", "", "", "", 0, "", "", ""};
      const int32_t ref = a->Invoke("AddIndividual", CallKind::Method, person).ToLong();
      if (ref <= 0) _exit(2);
      std::string line = "I " + std::to_string(ref) + "\n";
      if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
      std::vector<Variant> amend{"INDIVIDUAL",
                                 ref,
                                 0,
                                 "",
                                 "",
                                 std::to_string(i) + " Crash Lane",
                                 "",
                                 "",
                                 "Leeds",
                                 "",
                                 "LS1 1AA",
                                 "",
                                 0,
                                 "Y",
                                 0,
                                 "",
                                 false,
                                 false,
                                 0,
                                 0,
                                 0,
                                 0,
                                 "",
                                 ""};
      const int32_t link = a->Invoke("AmmendLocation", CallKind::Method, amend).ToLong();
      if (link <= 0) _exit(4);
      line = "L " + std::to_string(ref) + " " + std::to_string(link) + "\n";
      if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    }
  } catch (...) {
    _exit(5);
  }
}

std::vector<std::vector<std::string>> Rows(const SeededDatabase& db, const std::string& sql) {
  auto c = db.Open();
  auto r = c->Execute(sql);
  std::vector<std::vector<std::string>> rows;
  while (!r->Eof()) {
    std::vector<std::string> row;
    for (int i = 0; i < r->FieldCount(); ++i) row.push_back(r->Field(i).ToString());
    rows.push_back(std::move(row));
    r->MoveNext();
  }
  return rows;
}

TEST(CrashSafety, KilledWriterKeepsEveryReportedCall) {
  SeededDatabase db;
  ThreadContext::Current().SysDebug = false;
  const char* env = std::getenv("QUILLON_CRASH_ROUNDS");
  const int rounds = env ? std::atoi(env) : 30;
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayUs(0, 60000);
  SCOPED_TRACE("seed " + std::to_string(seed));

  std::set<std::string> people, links;  // reported by the children so far
  for (int round = 0; round < rounds; ++round) {
    db::ClearThreadPool();  // the child must inherit no open database
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      StoreUntilKilled(fds[1], round);
    }
    close(fds[1]);
    // The kill falls among the child's writes: once it has stored its first member, at a
    // random moment of the next calls.
    std::string reported;
    char buf[4096];
    ssize_t n = 0;
    while (reported.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
      reported.append(buf, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    while ((n = read(fds[0], buf, sizeof buf)) > 0) reported.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the child stopped by itself (status " << status << ")";
    std::istringstream lines(reported);
    for (std::string kind, ref, link; lines >> kind >> ref;) {
      if (kind == "I") people.insert(ref);
      if (kind == "L" && lines >> link) links.insert(ref + " " + link);
    }

    ASSERT_EQ(Rows(db, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}})) << "round " << round;
    std::set<std::string> storedPeople, storedLinks;
    for (const auto& r : Rows(db, "SELECT individual_ref FROM individual WHERE surname LIKE 'Crash %'"))
      storedPeople.insert(r[0]);
    for (const auto& r :
         Rows(db,
              "SELECT ll.individual_ref, ll.ind_loc_ref FROM individual_loc ll JOIN individual i ON "
              "i.individual_ref = ll.individual_ref JOIN location l ON l.location_ref = ll.location_ref "
              "WHERE i.surname LIKE 'Crash %' AND l.address1 LIKE '% Crash Lane'"))
      storedLinks.insert(r[0] + " " + r[1]);
    for (const std::string& p : people) EXPECT_TRUE(storedPeople.count(p)) << "round " << round << ": member " << p;
    for (const std::string& l : links) EXPECT_TRUE(storedLinks.count(l)) << "round " << round << ": link " << l;
    // At most the call under way when the child died is stored without being reported.
    EXPECT_LE(storedPeople.size(), people.size() + round + 1) << "round " << round;
    EXPECT_LE(storedLinks.size(), links.size() + round + 1) << "round " << round;
    if (HasFailure()) return;
  }
  std::printf("[ %d rounds: %zu members and %zu locations reported, all stored ]\n", rounds, people.size(),
              links.size());
}

}  // namespace
}  // namespace quillon::testing
