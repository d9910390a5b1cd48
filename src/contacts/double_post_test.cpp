// A form posted twice: two threads, each with its own object and connections, run the same
// member for the same owner at the same moment, many times over. The owner must end with
// exactly one main location, main telephone number, main contact and main organisation.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contacts/location_fixture.hpp"

namespace quillon::testing {
namespace {

constexpr int kRounds = 100;
constexpr int kStaggerUs = 100;

class DoublePost : public LocationTest {
 protected:
  // Each round: `prepare` (main thread) makes a fresh owner, then both threads run `post`
  // together, released by a barrier, then `check` (main thread) looks at what was stored.
  // Returns the rounds that failed the check, with what the check said.
  std::vector<std::string> Run(const std::function<void(int round)>& prepare,
                               const std::function<void(int thread, int round)>& post,
                               const std::function<std::string(int round)>& check) {
    const std::string cs = db_.ConnectionString();
    std::barrier sync(3);
    std::vector<std::string> threadErrors(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        ThreadContext::Current().ConnectionString = cs;
        for (int r = 0; r < kRounds; ++r) {
          sync.arrive_and_wait();
          // The second post arrives a little later each round, so that its statements meet
          // the first post's at every point of the sequence.
          if (t == 1) std::this_thread::sleep_for(std::chrono::microseconds(kStaggerUs * (r % 20)));
          try {
            post(t, r);
          } catch (const Error& e) {
            threadErrors[t] +=
                "round " + std::to_string(r) + ": " + std::to_string(e.number()) + " " + e.description() + "\n";
          }
          sync.arrive_and_wait();
        }
        db::ClearThreadPool();
      });
    }
    std::vector<std::string> failed;
    for (int r = 0; r < kRounds; ++r) {
      prepare(r);
      sync.arrive_and_wait();
      sync.arrive_and_wait();
      if (std::string what = check(r); !what.empty()) failed.push_back("round " + std::to_string(r) + ": " + what);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(threadErrors[0] + threadErrors[1], "");
    return failed;
  }

  int32_t NewIndividual() {
    Exec("INSERT INTO individual (title, surname) VALUES ('Ms', 'Twice')");
    const int32_t ref = MaxRef("individual", "individual_ref");
    Exec("INSERT INTO member (individual_ref, account_name) VALUES (" + std::to_string(ref) + ", 'Ms Twice')");
    return ref;
  }
  int32_t NewOrganisation() {
    Exec("INSERT INTO organisation (company_name) VALUES ('Twice Ltd')");
    return MaxRef("organisation", "organisation_ref");
  }
  // "" when the count is 1, else what it is.
  std::string ExactlyOne(const std::string& what, const std::string& countSql) {
    const std::string n = Value(countSql);
    return n == "1" ? std::string() : what + " " + n;
  }
};

std::vector<Variant> AddressArgs(int32_t owner, int thread) {
  return {owner,      "",         "",         std::to_string(thread + 1) + " Double Lane",
          "",         "",         "Leeds",    "",
          "LS1 1AA",  "",         int32_t{0}, int32_t{0},
          int32_t{0}, int16_t{0}, "N",        uint8_t{1},
          false,      "",         ""};
}

TEST_F(DoublePost, OneMainLocationFromInsertAndAmendment) {
  std::vector<int32_t> owners(kRounds);
  auto prepare = [&](int r) { owners[r] = NewIndividual(); };
  auto check = [&](int r) {
    return ExactlyOne("main locations",
                      "SELECT count(*) FROM individual_loc WHERE main_location = 'Y' AND individual_ref = " +
                          std::to_string(owners[r]));
  };

  auto insert = [&](int t, int r) {
    auto a = CreateObject("quillon.address");
    auto args = AddressArgs(owners[r], t);
    EXPECT_GT(a->Invoke("InsertIndividualAddress", CallKind::Method, args).ToLong(), 0);
  };
  EXPECT_EQ(Run(prepare, insert, check), std::vector<std::string>{});

  // AmmendLocation storing a new location: the owner's count, the insert and its link.
  auto amend = [&](int t, int r) {
    auto a = CreateObject("quillon.address");
    std::vector<Variant> args{
        "INDIVIDUAL", owners[r],  int32_t{0}, "",         "",        std::to_string(t + 1) + " Amended Row",
        "",           "",         "Leeds",    "",         "LS1 1AA", "",
        int32_t{0},   "N",        int32_t{0}, "",         false,     false,
        int32_t{0},   int32_t{0}, int32_t{0}, int32_t{0}, "",        ""};
    EXPECT_GT(a->Invoke("AmmendLocation", CallKind::Method, args).ToLong(), 0)
        << a->Invoke("LastError", CallKind::PropertyGet).ToString();
  };
  EXPECT_EQ(Run(prepare, amend, check), std::vector<std::string>{});
}

TEST_F(DoublePost, OneMainTelephoneNumber) {
  const int32_t home = LookupRef("TELT", "TELHOME");
  std::vector<int32_t> owners(kRounds);
  std::vector<std::string> firstRef(kRounds);
  auto prepare = [&](int r) { owners[r] = NewIndividual(); };
  auto check = [&](int r) {
    return ExactlyOne("main numbers", "SELECT count(*) FROM telephone WHERE main_number = 'Y' AND individual_ref = " +
                                          std::to_string(owners[r]));
  };
  auto insert = [&](int t, int r) {
    auto a = CreateObject("quillon.address");
    std::vector<Variant> args{home, owners[r], int32_t{0}, "0113", "496 000" + std::to_string(t), "", "Y"};
    EXPECT_NE(a->Invoke("InsertTelephoneNumber", CallKind::Method, args).ToString(), "False");
  };
  EXPECT_EQ(Run(prepare, insert, check), std::vector<std::string>{});

  // Two numbers of one owner made main at once, each by its own update.
  std::vector<std::vector<int32_t>> numbers(kRounds);
  auto prepareTwo = [&](int r) {
    owners[r] = NewIndividual();
    for (int i = 0; i < 2; ++i) {
      Exec("INSERT INTO telephone (individual_ref, type, number, main_number) VALUES (" + std::to_string(owners[r]) +
           ", " + std::to_string(home) + ", '" + std::to_string(i) + "', 'N')");
      numbers[r].push_back(MaxRef("telephone", "telephone_ref"));
    }
  };
  auto update = [&](int t, int r) {
    auto a = CreateObject("quillon.address");
    std::vector<Variant> args{numbers[r][t], int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", "Blank", "Blank", "Y"};
    a->Invoke("UpdateTelephoneNumber", CallKind::Method, args);
  };
  EXPECT_EQ(Run(prepareTwo, update, check), std::vector<std::string>{});
}

TEST_F(DoublePost, OneMainContactAndOneMainOrganisation) {
  std::vector<std::pair<int32_t, int32_t>> parties(kRounds);
  auto prepare = [&](int r) { parties[r] = {NewOrganisation(), NewIndividual()}; };
  auto check = [&](int r) {
    const std::string org = std::to_string(parties[r].first), ind = std::to_string(parties[r].second);
    return ExactlyOne("main contacts",
                      "SELECT count(*) FROM contact WHERE main_contact = 'Y' AND organisation_ref = " + org) +
           ExactlyOne(" main organisations",
                      "SELECT count(*) FROM contact WHERE main_organisation = 'Y' AND individual_ref = " + ind);
  };
  auto add = [&](int, int r) {
    auto a = CreateObject("quillon.address");
    std::vector<Variant> args{parties[r].first, parties[r].second, "", "Director"};
    EXPECT_GT(a->Invoke("AddContact", CallKind::Method, args).ToLong(), 0);
  };
  EXPECT_EQ(Run(prepare, add, check), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillon::testing
