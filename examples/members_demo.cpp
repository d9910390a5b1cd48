// A member joins and edits an address, as the members area's pages do it: each request begins
// with a fresh thread context (quillon::RequestScope), creates an `address` object by name,
// hands it the request's context and calls it through dispatch. The program uses only the
// public interface: what the pages stored is shown through the members' own results, the
// values they write back into by-reference arguments and the statements `LastSql` records.
// The database is a fresh embedded one (made by `quillon-db init` and `seed`).
#include <quillon/quillon.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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

// The lookup references `quillon-db seed` gives a new database: the country UK and the
// location type HOME. Another database's references are given on the command line.
constexpr int32_t kSeededUk = 1;
constexpr int32_t kSeededHome = 12;

std::string LastSql(quillon::Object& obj) { return obj.Invoke("LastSql", CallKind::PropertyGet).ToString(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "members_demo " << QUILLON_VERSION_STRING << "\n";
    return 0;
  }
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: members_demo CONNECTION [COUNTRY_REF HOME_TYPE_REF]\n"
                 "       members_demo --version\n"
                 "CONNECTION names a database made by quillon-db init and seed; the lookup references\n"
                 "of the country UK and the location type HOME default to those of the demo data.\n";
    return 2;
  }
  const std::string connection = argv[1];
  const int32_t uk = argc == 4 ? static_cast<int32_t>(std::atoi(argv[2])) : kSeededUk;
  const int32_t home = argc == 4 ? static_cast<int32_t>(std::atoi(argv[3])) : kSeededHome;
  try {
    int32_t person = 0;
    int32_t location = 0;
    {
      quillon::RequestScope request;
      std::cout << "Page 1: a new member joins\n";
      auto page = PageObject(connection);
      std::vector<Variant> a{Variant("Dr"), Variant("Jane Mary"), Variant("O'Neill"), Variant("")};
      person = Call(*page, "AddIndividual", a).ToLong();
      std::cout << "  AddIndividual -> " << person << " (gender written back: \"" << a[3].ToString()
                << "\", forenames cut to \"" << a[1].ToString() << "\")\n  LastSql: " << LastSql(*page) << "\n";
      a = {Variant(person),     Variant(""),         Variant(""),      Variant("5 Park Row"),
           Variant(""),         Variant(""),         Variant("Leeds"), Variant("West Yorkshire"),
           Variant("LS1 5HD"),  Variant(""),         Variant(uk),      Variant(home),
           Variant(int32_t{0}), Variant(int16_t{0}), Variant("Y"),     Variant(uint8_t{1}),
           Variant(true),       Variant("")};
      location = Call(*page, "InsertIndividualAddress", a).ToLong();
      std::cout << "  InsertIndividualAddress -> location " << location << " (display name \"" << a[1].ToString()
                << "\", country \"" << a[9].ToString() << "\", main " << a[14].ToString() << ")\n";
    }
    {
      quillon::RequestScope request;
      std::cout << "Page 2: the member corrects the address\n";
      auto page = PageObject(connection);
      std::vector<Variant> a{Variant(location),  Variant(int32_t{0}),       Variant(""),
                             Variant(""),        Variant("5 Park Row"),     Variant("Wellington Street"),
                             Variant(""),        Variant("Leeds"),          Variant("West Yorkshire"),
                             Variant("LS1 4DL"), Variant("United Kingdom"), Variant(uk),
                             Variant(home)};
      Call(*page, "UpdateIndividualAddress", a);
      std::cout << "  UpdateIndividualAddress -> location " << location << "\n  LastSql: " << LastSql(*page) << "\n";
    }
    {
      quillon::RequestScope request;
      std::cout << "Page 3: a form posted without a town\n";
      auto page = PageObject(connection);
      std::vector<Variant> a{Variant("INDIVIDUAL"), Variant(person),
                             Variant(int32_t{0}),   Variant(""),
                             Variant(""),           Variant("5 Park Row"),
                             Variant(""),           Variant(""),
                             Variant(""),           Variant(""),
                             Variant("LS1 4DL"),    Variant(""),
                             Variant(uk),           Variant("Y"),
                             Variant(home),         Variant("ADD1,House and street|TOWN,Town|POSTCODE,Postcode"),
                             Variant(true)};
      std::cout << "  AmmendLocation -> " << Call(*page, "AmmendLocation", a).ToLong()
                << ", LastError: " << page->Invoke("LastError", CallKind::PropertyGet).ToString() << "\n";
    }
    {
      quillon::RequestScope request;
      std::cout << "Page 4: the member's name forms\n";
      auto page = PageObject(connection);
      for (const char* member : {"GetSalutationName", "GetLabelName", "GetKnownAsName"}) {
        std::vector<Variant> a{Variant("Dr"), Variant("O'Neill"), Variant("Jane"), Variant(""), Variant("J")};
        std::cout << "  " << member << " -> " << Text(Call(*page, member, a)) << "\n";
      }
    }
  } catch (const quillon::Error& e) {
    std::cerr << "members_demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
