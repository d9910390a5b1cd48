// A member joins and edits an address, as the members area's pages do it: each step creates
// an `address` object by name, hands it the thread's context and calls it through dispatch.
// The database is a fresh embedded one (made by `quillon-db init` and `seed`); the program
// reads the lookup references a page would know from it and shows what the pages stored.
#include <quillon/quillon.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "db/database.hpp"

using quillon::CallKind;
using quillon::Variant;

namespace {

std::string Text(const Variant& v) { return v.IsNull() ? std::string("(null)") : v.ToString(); }

// One page's object: created by name, given the connection and the text set.
std::shared_ptr<quillon::Object> PageObject(const std::string& connection) {
  auto obj = quillon::CreateObject("quillon.address");
  std::vector<Variant> args{Variant(connection)};
  obj->Invoke("Connection", CallKind::Method, args);
  args = {Variant(int32_t{1})};
  obj->Invoke("TextID", CallKind::Method, args);
  args = {Variant("192.0.2.10")};
  obj->Invoke("RemoteHostIP", CallKind::Method, args);
  return obj;
}

Variant Call(quillon::Object& obj, const std::string& member, std::vector<Variant>& args) {
  return obj.Invoke(member, CallKind::Method, args);
}

int32_t LookupRef(quillon::db::Connection& c, const std::string& type, const std::string& code) {
  auto r = c.Execute(
      "SELECT l.lookup_ref FROM lookup l JOIN lookup_type t ON t.lookup_type_ref = l.lookup_type_ref "
      "WHERE t.lookup_type_code = '" +
      type + "' AND l.lookup_code = '" + code + "'");
  if (r->Eof()) throw quillon::Error(quillon::err::kInvalidCall, "the demo data has no lookup " + type + "/" + code);
  return r->Field(0).ToLong();
}

void ShowRows(quillon::db::Connection& c, const std::string& title, const std::string& sql) {
  std::cout << "  " << title << ":\n";
  auto r = c.Execute(sql);
  for (; !r->Eof(); r->MoveNext()) {
    std::cout << "   ";
    for (int i = 0; i < r->FieldCount(); ++i) std::cout << " | " << Text(r->Field(i));
    std::cout << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: members_demo CONNECTION   (a database made by quillon-db init and seed)\n";
    return 2;
  }
  const std::string connection = argv[1];
  try {
    auto db = quillon::db::Open(connection);
    const int32_t uk = LookupRef(*db, "CTRY", "UK");
    const int32_t home = LookupRef(*db, "LOCT", "HOME");

    std::cout << "Page 1: a new member joins\n";
    auto page = PageObject(connection);
    std::vector<Variant> a{Variant("Dr"), Variant("Jane Mary"), Variant("O'Neill"), Variant("")};
    const int32_t person = Call(*page, "AddIndividual", a).ToLong();
    std::cout << "  AddIndividual -> " << person << " (gender written back: \"" << a[3].ToString()
              << "\", forenames cut to \"" << a[1].ToString() << "\")\n";
    a = {Variant(person),     Variant(""),         Variant(""),      Variant("5 Park Row"),
         Variant(""),         Variant(""),         Variant("Leeds"), Variant("West Yorkshire"),
         Variant("LS1 5HD"),  Variant(""),         Variant(uk),      Variant(home),
         Variant(int32_t{0}), Variant(int16_t{0}), Variant("Y"),     Variant(uint8_t{1}),
         Variant(true),       Variant("")};
    const int32_t location = Call(*page, "InsertIndividualAddress", a).ToLong();
    std::cout << "  InsertIndividualAddress -> location " << location << " (display name \"" << a[1].ToString()
              << "\", country \"" << a[9].ToString() << "\")\n";

    std::cout << "Page 2: the member corrects the address\n";
    page = PageObject(connection);
    auto link = db->Execute("SELECT ind_loc_ref FROM individual_loc WHERE individual_ref = " + std::to_string(person));
    const int32_t indLoc = link->Field(0).ToLong();
    link->Close();
    a = {Variant("INDIVIDUAL"),
         Variant(person),
         Variant(indLoc),
         Variant(""),
         Variant(""),
         Variant("5 Park Row"),
         Variant("Wellington Street"),
         Variant(""),
         Variant("Leeds"),
         Variant("West Yorkshire"),
         Variant("LS1 4DL"),
         Variant("United Kingdom"),
         Variant(uk),
         Variant("Y"),
         Variant(home),
         Variant("ADD1,House and street|TOWN,Town|POSTCODE,Postcode")};
    const int32_t amended = Call(*page, "AmmendLocation", a).ToLong();
    std::cout << "  AmmendLocation -> link " << amended
              << "\n  LastSql: " << page->Invoke("LastSql", CallKind::PropertyGet, a = {}).ToString() << "\n";

    std::cout << "Page 3: a form posted without a town\n";
    a = {Variant("INDIVIDUAL"), Variant(person),
         Variant(indLoc),       Variant(""),
         Variant(""),           Variant("5 Park Row"),
         Variant(""),           Variant(""),
         Variant(""),           Variant(""),
         Variant("LS1 4DL"),    Variant(""),
         Variant(uk),           Variant("Y"),
         Variant(home),         Variant("ADD1,House and street|TOWN,Town|POSTCODE,Postcode"),
         Variant(true)};
    std::cout << "  AmmendLocation -> " << Call(*page, "AmmendLocation", a).ToLong()
              << ", LastError: " << page->Invoke("LastError", CallKind::PropertyGet, a = {}).ToString() << "\n";

    std::cout << "What the pages stored\n";
    const std::string who = std::to_string(person);
    ShowRows(*db, "individual",
             "SELECT individual_ref, title, forenames, initials, surname, known_as, salutation, "
             "label_name, gender FROM individual WHERE individual_ref = " +
                 who);
    ShowRows(*db, "member",
             "SELECT individual_ref, account_name, invoice_location FROM member WHERE individual_ref = " + who);
    ShowRows(*db, "locations",
             "SELECT il.ind_loc_ref, il.main_location, l.location_ref, l.display_name, l.address1, "
             "l.address2, l.town, l.postcode, l.country FROM individual_loc il JOIN location l ON "
             "l.location_ref = il.location_ref WHERE il.individual_ref = " +
                 who);
    db->Close();
  } catch (const quillon::Error& e) {
    std::cerr << "members_demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
