// Telephone numbers: the insert and update statements and one main telephone and one main
// fax number per owner.
#include "contacts/people_test_support.hpp"

#include "core/thread_context.hpp"

namespace quillon::people_test {
namespace {

class Telephones : public AddressTest {
 protected:
  void SetUp() override {
    smith_ = Value("SELECT individual_ref FROM individual WHERE surname = 'Smith'").ToLong();
    org_ = Value("SELECT organisation_ref FROM organisation").ToLong();
    contact_ = Value("SELECT min(contact_ref) FROM contact").ToLong();
  }
  int32_t Type(const std::string& code) {
    return Value("SELECT lookup_ref FROM lookup WHERE lookup_code = '" + code + "'").ToLong();
  }
  // The main flags of an owner's numbers, as "CODE=flag" in type-code order.
  std::string Mains(const std::string& ownerColumn, int32_t owner) {
    auto c = db_.Open();
    auto r = c->Execute(
        "SELECT l.lookup_code, t.main_number FROM telephone t JOIN lookup l ON l.lookup_ref = t.type "
        "WHERE t." +
        ownerColumn + " = " + std::to_string(owner) + " ORDER BY l.lookup_code, t.telephone_ref");
    std::string out;
    for (; !r->Eof(); r->MoveNext()) {
      Variant flag = r->Field(1);
      out += r->Field(0).ToString() + "=" + (flag.IsNull() ? std::string("-") : flag.ToString()) + " ";
    }
    return out;
  }
  std::string Insert(std::vector<Variant> args) { return Call("InsertTelephoneNumber", args).ToString(); }
  std::string Tel(const std::string& column, const std::string& ref) {
    return Text("SELECT " + column + " FROM telephone WHERE telephone_ref = " + ref);
  }
  int32_t smith_ = 0, org_ = 0, contact_ = 0;
};

TEST_F(Telephones, MainNumberKeepsOnePerOwnerAndGroup) {
  ASSERT_EQ(Mains("individual_ref", smith_), "FAXHOME=Y MOBILE=N TELHOME=Y ");
  // A main telephone number clears the other telephone numbers only.
  const std::string work = Insert({Type("TELWORK"), smith_, int32_t{0}, "0113", "496 0999", "", "y"});
  EXPECT_EQ(Mains("individual_ref", smith_), "FAXHOME=Y MOBILE=N TELHOME=N TELWORK=Y ");
  // A main fax number clears only the fax numbers.
  Insert({Type("FAXWORK"), smith_, int32_t{0}, "0113", "496 0998", "", "Y"});
  EXPECT_EQ(Mains("individual_ref", smith_), "FAXHOME=N FAXWORK=Y MOBILE=N TELHOME=N TELWORK=Y ");
  // Other owners keep theirs.
  EXPECT_EQ(Mains("organisation_ref", org_), "FAXWORK=Y TELWORK=Y ");

  // A number of the organisation.
  Insert({Type("TELHOME"), int32_t{0}, org_, "", "1", "", "Y"});
  EXPECT_EQ(Mains("organisation_ref", org_), "FAXWORK=Y TELHOME=Y TELWORK=N ");

  // A contact's numbers keep one main number too.
  const std::string first =
      Insert({Type("TELWORK"), int32_t{0}, int32_t{0}, "", "2", "", "Y", "", "", "", "", contact_});
  Insert({Type("MOBILE"), int32_t{0}, int32_t{0}, "", "3", "", "Y", "", "", "", "", contact_});
  EXPECT_EQ(Mains("Contact_Ref", contact_), "MOBILE=Y TELWORK=N TELWORK=N ");
  EXPECT_EQ(Mains("individual_ref", smith_), "FAXHOME=N FAXWORK=Y MOBILE=N TELHOME=N TELWORK=Y ");
  EXPECT_EQ(Tel("main_number", work), "Y");
}

TEST_F(Telephones, InsertStatementAndResult) {
  const int32_t type = Type("MOBILE");
  const std::string ref = Insert({type, smith_, int32_t{0}, " 07700 ", " 900 555 ", "", "n", "20240301", "GETDATE()",
                                  "  it's mine  ", "", int32_t{0}});
  ASSERT_NE(ref, "False");
  EXPECT_EQ(LastSql(),
            "INSERT INTO telephone (individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
            "comments, valid_from, valid_to, Contact_Ref) VALUES (" +
                std::to_string(smith_) + ", Null, " + std::to_string(type) +
                ", '07700', '900 555', Null, 'N', 'it''s mine', '20240301', GetDate(),Null )");
  EXPECT_EQ(Tel("std_code", ref) + "|" + Tel("number", ref) + "|" + Tel("comments", ref), "07700|900 555|it's mine");
  EXPECT_EQ(Text("SELECT DATEDIFF(day, valid_to, getdate()) FROM telephone WHERE telephone_ref = " + ref), "0");

  // Empty texts and an empty Main are null; a date text with an empty ValidFrom.
  const std::string bare = Insert({int32_t{0}, int32_t{0}, int32_t{0}, "", "", "", "", "", "20241231"});
  EXPECT_EQ(LastSql(),
            "INSERT INTO telephone (individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
            "comments, valid_from, valid_to, Contact_Ref) VALUES (Null, Null, Null, Null, Null, Null, Null, Null, "
            "Null, '20241231',Null )");
  EXPECT_EQ(Tel("main_number", bare), "(null)");

  // A refused insert reads "False".
  EXPECT_EQ(Insert({type, smith_, int32_t{0}, "", "1", "", "", "not a date"}), "False");
}

TEST_F(Telephones, AbsentNumberStoresNothingAndLeavesTheContextAlone) {
  const auto before = Rows("telephone", "telephone_ref");
  const std::string mine = ThreadContext::Current().ConnectionString;
  std::vector<Variant> args{Type("MOBILE"),
                            smith_,
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            Variant::Missing(),
                            "Data Source=/nonexistent/other.db"};
  EXPECT_EQ(Call("InsertTelephoneNumber", args), Variant("-1"));
  EXPECT_EQ(ThreadContext::Current().ConnectionString, mine);
  EXPECT_EQ(Rows("telephone", "telephone_ref"), before);
  // An empty number counts as given.
  EXPECT_NE(Insert({Type("MOBILE"), smith_, int32_t{0}, "", ""}), "-1");
}

TEST_F(Telephones, UpdateChangesWhatIsNotMarkedUnchanged) {
  const int32_t type = Type("TELHOME");
  const std::string ref = Insert({type, smith_, int32_t{0}, "0113", "1", "9", "", "", "", "note"});
  const int32_t r = std::stoi(ref);

  // -1 and "Blank" keep their columns; a null main, and empty dates, add nothing.
  std::vector<Variant> args{r, int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", " 22 ", "Blank", "", "", "", "Blank"};
  Call("UpdateTelephoneNumber", args);
  EXPECT_EQ(LastSql(), "UPDATE telephone SET number = '22' WHERE telephone_ref = " + ref);
  EXPECT_EQ(Tel("std_code", ref) + Tel("number", ref) + Tel("extension", ref) + Tel("comments", ref), "0113229note");
  EXPECT_EQ(Tel("individual_ref", ref), std::to_string(smith_));

  // Absent references clear both owner columns; every clause in order.
  args = {r, type, Variant::Missing(), Variant::Missing(), "", "5", "", "N", "20240101", "gEtDaTe()", ""};
  Call("UpdateTelephoneNumber", args);
  EXPECT_EQ(LastSql(),
            "UPDATE telephone SET  individual_ref = Null,  organisation_ref = Null, type = " + std::to_string(type) +
                ", std_code = Null, number = '5', extension = Null, main_number = 'N', comments = Null,  "
                "valid_from = '20240101',  valid_to = GetDate() WHERE telephone_ref = " +
                ref);
  EXPECT_EQ(Tel("individual_ref", ref) + Tel("organisation_ref", ref) + Tel("valid_from", ref),
            "(null)(null)01/01/2024");
  EXPECT_EQ(Text("SELECT DATEDIFF(day, valid_to, getdate()) FROM telephone WHERE telephone_ref = " + ref), "0");

  // Nothing to change fails the call and changes nothing.
  const auto before = Rows("telephone", "telephone_ref");
  args = {r, int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", "Blank", "Blank", "Blank", "Blank", "", "Blank"};
  EXPECT_EQ(ErrorOf([&] { Call("UpdateTelephoneNumber", args); }), err::kInvalidCall);
  EXPECT_EQ(Rows("telephone", "telephone_ref"), before);
}

TEST_F(Telephones, UpdateToMainUsesTheGroupAndOwnerTheNumberHasAfterwards) {
  const std::string mobile = Value(
                                 "SELECT t.telephone_ref FROM telephone t JOIN lookup l ON l.lookup_ref = t.type "
                                 "WHERE l.lookup_code = 'MOBILE' AND t.individual_ref = " +
                                 std::to_string(smith_))
                                 .ToString();
  // Type and owner unchanged: the stored ones decide.
  std::vector<Variant> args{std::stoi(mobile), int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", "Blank",
                            "Blank",           "Y",         "",          "",          "Blank"};
  Call("UpdateTelephoneNumber", args);
  EXPECT_EQ(Mains("individual_ref", smith_), "FAXHOME=Y MOBILE=Y TELHOME=N ");

  // Made a fax number of the organisation: only the organisation's fax numbers are cleared.
  args = {std::stoi(mobile), Type("FAXHOME"), int32_t{0}, org_, "Blank", "Blank", "Blank", "Y", "", "", "Blank"};
  Call("UpdateTelephoneNumber", args);
  EXPECT_EQ(Mains("organisation_ref", org_), "FAXHOME=Y FAXWORK=N TELWORK=Y ");
  EXPECT_EQ(Mains("individual_ref", smith_), "FAXHOME=Y TELHOME=N ");

  // A number that does not exist cannot take the flag, so the owner's main number keeps it.
  const auto before = Rows("telephone", "telephone_ref");
  args = {int32_t{99999}, Type("TELWORK"), int32_t{0}, org_, "Blank", "Blank", "Blank", "Y", "", "", "Blank"};
  EXPECT_EQ(ErrorOf([&] { Call("UpdateTelephoneNumber", args); }), err::kInvalidCall);
  EXPECT_EQ(Rows("telephone", "telephone_ref"), before);
}

}  // namespace
}  // namespace quillon::people_test
