// Hostile texts through every stored text argument of the party and telephone operations: a
// text its column can hold is stored exactly as given, any other fails the call with an error;
// flags and dates are stored or refused; and no other row changes.
#include "contacts/people_test_support.hpp"

#include <functional>
#include <map>

#include "core/text.hpp"
#include "testing/hostile_texts.hpp"

namespace quillon::people_test {
namespace {

// Each table with the key column that Take hands to Rows. The comparisons in Run count on rows in
// ascending key order, each starting with "<key>=<value>|".
const char* const kTables[][2] = {{"individual", "individual_ref"},
                                  {"organisation", "organisation_ref"},
                                  {"member", "member_ref"},
                                  {"contact", "contact_ref"},
                                  {"telephone", "telephone_ref"}};

// Puts one hostile text at a time into an otherwise valid call and compares full table snapshots
// from before and after it. A change to a table that kTables does not list goes unseen.
class HostileInput : public AddressTest {
 protected:
  using Snapshot = std::map<std::string, std::vector<std::string>>;
  Snapshot Take() {
    Snapshot s;
    for (const auto& t : kTables) s[t[0]] = Rows(t[0], t[1]);
    return s;
  }

  // A text argument: its position, and the column that stores it as given with that column's
  // width (none for flags and dates, which are mapped or converted).
  struct Arg {
    // Zero-based position in the vector that `base` returns.
    size_t index;
    const char* column = nullptr;
    // Counted as text::Length counts, not in bytes.
    size_t width = 0;
  };
  struct Operation {
    const char* member;
    // Must be spelled as in kTables, since Run matches it against the snapshot's table names to
    // find the table an update may change.
    const char* table;
    const char* key;
    // Called anew for every text, so a hostile value put into one argument never carries over to
    // the next call.
    std::function<std::vector<Variant>()> base;
    std::vector<Arg> args;
    int32_t updateTarget = 0;  // the row an update changes in place; 0 for inserts
  };

  // A call can end in three ways: it throws, an insert answers with a failure value, or the text
  // is stored. The first two must leave the tables untouched and are wrong for a text that fits.
  void Run(const Operation& op) {
    for (const Arg& arg : op.args) {
      for (const std::string& hostile : testing::HostileTexts()) {
        SCOPED_TRACE(std::string(op.member) + " argument " + std::to_string(arg.index) + ": " + hostile.substr(0, 40));
        // Taken again for each call, because rows stored by earlier texts stay in the tables.
        const Snapshot before = Take();
        std::vector<Variant> args = op.base();
        args[arg.index] = Variant(hostile);
        // A text of 21 characters fits `number` (40) but not `std_code` (20). Flags and dates have
        // no column, so `fits` is false for them and either outcome is accepted below.
        const bool fits = arg.column && hostile.find('\0') == std::string::npos && text::Length(hostile) <= arg.width;
        int32_t ref = op.updateTarget;
        try {
          const Variant result = Call(op.member, args);
          // A refused insert answers 0 or the string "False", and both end up as ref 0. An update
          // keeps its target, so the ref == 0 branch concerns inserts alone.
          if (!op.updateTarget)
            ref = result.type() == VarType::String && result.AsString() == "False" ? 0 : result.ToLong();
        } catch (const Error& e) {
          EXPECT_FALSE(fits) << e.what();
          // The error number is fixed only for text columns; a flag or date may be refused with
          // another one.
          if (arg.column) {
            EXPECT_EQ(e.number(), err::kInvalidCall) << e.what();
          }
          EXPECT_FALSE(e.description().empty());
          EXPECT_EQ(Take(), before);
          continue;
        }
        const Snapshot after = Take();
        EXPECT_TRUE(fits || !arg.column) << "stored a text its column cannot hold";
        if (ref == 0) {  // the insert was refused
          EXPECT_FALSE(fits) << "refused a text its column holds";
          EXPECT_EQ(after, before);
          continue;
        }
        if (arg.column) {
          // Reads the cell back by its key and compares it whole, so a trimmed, cut or converted
          // text fails here.
          EXPECT_EQ(Text(std::string("SELECT ") + arg.column + " FROM " + op.table + " WHERE " + op.key + " = " +
                         std::to_string(ref)),
                    hostile);
        }
        for (const auto& [table, rows] : before) {
          const auto& now = after.at(table);
          if (op.updateTarget && table == op.table) {
            // The loop below pairs old and new rows by index, which needs equal counts. A mismatch
            // returns from Run and skips its remaining cases.
            ASSERT_EQ(now.size(), rows.size());
            // The closing "|" keeps key 1 from also matching key 12: "telephone_ref=1|" is no
            // prefix of "telephone_ref=12|".
            const std::string target = std::string(op.key) + "=" + std::to_string(ref) + "|";
            for (size_t i = 0; i < rows.size(); ++i)
              if (rows[i].rfind(target, 0) != 0) {
                EXPECT_EQ(now[i], rows[i]);
              }
          } else {
            // Inserts only add rows, with keys after every existing one.
            ASSERT_GE(now.size(), rows.size()) << table;
            // The size check above keeps this range inside `now`. Rows past the old count are not
            // compared.
            EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + rows.size()), rows) << table;
          }
        }
      }
    }
  }
};

TEST_F(HostileInput, Parties) {
  Run({"AddIndividual",
       "individual",
       "individual_ref",
       [] {
         // These values should be acceptable as they stand, so that a failure can be put down to
         // the one argument replaced.
         return std::vector<Variant>{"Mr", "John", "Doe", "",         "19700101", "", int32_t{0}, "",
                                     "",   "",     "",    int32_t{0}, "",         "", ""};
       },
       {{0, "title", 40},
        {1, "forenames", 100},
        {2, "surname", 100},
        {3, nullptr},
        {4, nullptr},
        {5, "honours", 100},
        {7, "comments", 2000},
        {8, "previous_surname", 100},
        {9, nullptr},
        {10, nullptr},
        {12, "ni_number", 20},
        {14, "salutation", 200}}});
  Run({"AddOrganisation",
       "organisation",
       "organisation_ref",
       [] { return std::vector<Variant>{"Acme", "", "", int32_t{0}, int32_t{0}, "", "", "", ""}; },
       {{0, "company_name", 100},
        {1, "trading_as", 100},
        {2, "label_name", 200},
        {5, "comments", 2000},
        {6, nullptr},
        {7, nullptr},
        {8, nullptr}}});

  // The contact calls need an existing organisation and individual. Both are made before Run takes
  // its first snapshot, so they count as rows that must not change.
  std::vector<Variant> org{"Contact Test Ltd"};
  const int32_t orgRef = Call("AddOrganisation", org).ToLong();
  std::vector<Variant> ind{"Ms", "Kim", "Contact"};
  const int32_t indRef = Call("AddIndividual", ind).ToLong();
  // The first contact becomes the parties' main one; later calls leave the flags alone.
  Run({"AddContact",
       "contact",
       "contact_ref",
       [=] {
         return std::vector<Variant>{orgRef, indRef, "Kim", "Lead", int32_t{0}, int32_t{0},
                                     "",     "",     "N",   "N",    "",         int16_t{0}};
       },
       {{2, "display_name", 200},
        {3, "job_title", 100},
        {6, nullptr},
        {7, nullptr},
        {8, nullptr},
        {9, nullptr},
        {10, nullptr}}});
}

TEST_F(HostileInput, Telephones) {
  const int32_t smith = Value("SELECT individual_ref FROM individual WHERE surname = 'Smith'").ToLong();
  const int32_t type = Value("SELECT lookup_ref FROM lookup WHERE lookup_code = 'MOBILE'").ToLong();
  Run({"InsertTelephoneNumber",
       "telephone",
       "telephone_ref",
       [=] { return std::vector<Variant>{type, smith, int32_t{0}, "0113", "555", "", "", "", "", "", "", int32_t{0}}; },
       {{3, "std_code", 20},
        {4, "number", 40},
        {5, "extension", 20},
        {6, nullptr},
        {7, nullptr},
        {8, nullptr},
        {9, "comments", 2000}}});

  std::vector<Variant> first{type, smith, int32_t{0}, "0113", "556"};
  // If the insert answered "False", std::stoi would throw and end the test here, before any update
  // runs on a bad key.
  const int32_t target = std::stoi(Call("InsertTelephoneNumber", first).ToString());
  Operation update{"UpdateTelephoneNumber",
                   "telephone",
                   "telephone_ref",
                   [=] {
                     // The row's key comes first here, so the text columns sit one place later
                     // than in the insert: `std_code` moves from 3 to 4 and `comments` from 9 to
                     // 10.
                     return std::vector<Variant>{target,  int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", "Blank",
                                                 "Blank", "Blank",     "",          "",          "Blank"};
                   },
                   {{4, "std_code", 20},
                    {5, "number", 40},
                    {6, "extension", 20},
                    {7, nullptr},
                    {8, nullptr},
                    {9, nullptr},
                    {10, "comments", 2000}}};
  // Switches Run from the rule for added rows to the one for a row changed in place. Every text
  // then overwrites this same row, each call starting from what the previous one left.
  update.updateTarget = target;
  Run(update);
}

}  // namespace
}  // namespace quillon::people_test
