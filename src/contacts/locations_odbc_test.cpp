// Location members over the ODBC backend, against Debian's SQLite ODBC driver registered as
// "SQLite3". The driver takes the SQL text unchanged and runs one statement per call, so only
// members whose statements are plain single statements run here: the edit-right transfer, a
// location update without link, and the mandatory-field check of the amendment. The embedded
// backend's tables carry a collation of its own that the driver does not know, so the tables
// these members use are copied, with the demo rows, into a plain SQLite file for the driver.
#include <gtest/gtest.h>

#include <cstdio>

#include "contacts/location_fixture.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::testing {
namespace {

using quillon::testing::OdbcDriverRegistered;

class OverOdbc : public LocationTest {
 protected:
  void SetUp() override {
    LocationTest::SetUp();
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    const std::string seeded = db::ConnectionOption(db_.ConnectionString(), "Data Source");
    plain_ = seeded + ".plain";
    const std::string error = CopyForOdbcDriver(
        seeded, plain_,
        {"location", "individual_loc", "organisation_loc", "contact_loc", "member", "lookup", "web_config"});
    ASSERT_EQ(error, "");
    odbc_ = "Driver=SQLite3;Database=" + plain_ + ";";
  }
  void TearDown() override {
    db::ClearThreadPool();
    if (!plain_.empty()) std::remove(plain_.c_str());
    LocationTest::TearDown();
  }
  // A row of the driver's file, read through the embedded backend.
  std::vector<std::string> PlainRow(const std::string& sql) {
    auto c = db::Open("Data Source=" + plain_);
    auto r = c->Execute(sql);
    std::vector<std::string> row;
    for (int i = 0; r && !r->Eof() && i < r->FieldCount(); ++i) row.push_back(r->Field(i).ToString());
    return row;
  }
  std::string plain_, odbc_;
};

TEST_F(OverOdbc, EditRightLocationUpdateAndMandatoryCheck) {
  ThreadContext::Current().ConnectionString = odbc_;
  EXPECT_TRUE(Call("ChangeLocationOwner", {6, 1, "Contact"}).ToBool());
  EXPECT_FALSE(Call("ChangeLocationOwner", {6, 999, "Contact"}).ToBool());

  std::vector<Variant> update{3,
                              0,
                              "Dr O'Brien's flat",
                              "",
                              "7 Quay Street",
                              "",
                              "",
                              "Manchester",
                              "",
                              " m3 3je ",
                              "United Kingdom",
                              0,
                              0,
                              0,
                              int16_t{0},
                              "Y",
                              "",
                              "",
                              false,
                              "",
                              ""};
  EXPECT_EQ(Call("UpdateIndividualAddress", update).ToLong(), 3);
  EXPECT_EQ(update[15].ToString(), "'Y'");

  std::vector<Variant> amend{"INDIVIDUAL", 1,     0,  "", "", "", "", "",
                             "",           "",    "", "", 0,  "", 0,  "ADD1,Address Line 1|TOWN,Town",
                             true,         false, 0,  0,  0,  0,  "", ""};
  EXPECT_EQ(Call("AmmendLocation", amend).ToLong(), -1);
  EXPECT_EQ(Field("LastError"), "|Address Line 1 is a mandatory field.|Town is a mandatory field.");
  amend[5] = "1 Any Road";
  amend[8] = "Leeds";
  EXPECT_EQ(Call("AmmendLocation", amend).ToLong(), 0);

  ThreadContext::Current().ConnectionString = db_.ConnectionString();
  EXPECT_EQ(PlainRow("SELECT edit_link FROM contact_loc WHERE cont_loc_ref = 1"), std::vector<std::string>{"1"});
  EXPECT_EQ(PlainRow("SELECT edit_link FROM organisation_loc WHERE org_loc_ref = 1"), std::vector<std::string>{"0"});
  EXPECT_EQ(PlainRow("SELECT display_name, address1, town, postcode, country FROM location WHERE location_ref = 3"),
            (std::vector<std::string>{"Dr O'Brien's flat", "7 Quay Street", "Manchester", "M3 3JE", "United Kingdom"}));
}

}  // namespace
}  // namespace quillon::testing
