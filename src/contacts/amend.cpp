// AmmendLocation: stores what a member entered in the address form. It checks the mandatory
// fields, then stores a new location, or compares the entries with the stored location and,
// when something changed, updates it in place or replaces it by a new one, as the site's
// settings decide. The storing is done by the insert, update, link and invalidation members,
// called through the object's own dispatch table.
#include <memory>
#include <optional>
#include <string>

#include "contacts/failures.hpp"
#include "contacts/locations.hpp"
#include "data/data_helpers.hpp"
#include "db/database.hpp"
#include "core/error_trap.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/web_text.hpp"

namespace quillon {
namespace {

using namespace locations;

constexpr const char* kSelectStoredHead =
    "SELECT l.location_ref, isNull(ll.Differentiator, '') AS differentiator, isNull(l.display_name, '') AS "
    "display_name, isNull(ll.main_location, '') AS main_location, isNull(ll.type, '') AS type, isNull(l.address1, '') "
    "AS address1, isNull(l.address2, '') AS address2, isNull(l.address3, '') AS address3, isNull(l.town, '') AS town, "
    "isNull(l.county, '') AS county, isNull(l.postcode, '') AS postcode, isNull(l.country, '') AS country, "
    "isNull(l.country_ref, 0) AS country_ref, isNull(ll.comments, '') ";

// A raw setting compared with a number, as the platform compares a variant: false reads as 0,
// a text must read as a number (error 13 otherwise), null equals nothing.
bool RawEquals(const Variant& v, double n) {
  if (v.IsNull()) return false;
  if (v.type() == VarType::Boolean) return (v.ToBool() ? -1 : 0) == n;
  return v.ToDouble() == n;
}

// A stored number read for comparison; the empty text that isNull(x, '') gives reads as 0.
double NumberOf(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return 0;
  if (v.type() == VarType::String && text::Trim(v.AsString()).empty()) return 0;
  return v.ToDouble();
}

const OwnerKind* KindOf(const std::string& entityType) {
  const std::string k = text::UCase(entityType);
  if (k == "INDIVIDUAL") return &kIndividual;
  if (k == "ORGANISATION") return &kOrganisation;
  if (k == "CONTACT") return &kContact;
  return nullptr;
}

// The arguments of AmmendLocation; the steps read them and write back into them.
struct Form {
  std::string& sfEntityType;
  int32_t& sfSysRef;
  int32_t& sfEntLocRef;
  std::string& sfDisplayName;
  std::string& sfDifferentiator;
  std::string& sfAddress1;
  std::string& sfAddress2;
  std::string& sfAddress3;
  std::string& sfTown;
  std::string& sfCounty;
  std::string& sfPostcode;
  std::string& sfCountry;
  int32_t& sfCRef;
  std::string& sfMain;
  int32_t& sfType;
  std::string& sfValidator;
  bool& sfCheckOnly;
  bool& sfInvoiceAddress;
  int32_t& sfLinkToIndRef;
  int32_t& sfLinkToOrgRef;
  int32_t& sfLinkToContRef;
  int32_t& OverrideAction;
  std::string& sfComments;
};

// One amendment, in its steps. `step` is the step reached, for the trapped error text.
class Amendment {
 public:
  Amendment(address& self, Form& f, std::string& step) : self_(self), f_(f), step_(step) {}

  // The whole amendment: the result of AmmendLocation.
  int32_t Run();

 private:
  // Step 1: the labels of the mandatory fields left empty, each as "|<label> is a mandatory field.".
  std::string MissingFields() const;
  // The insert member of the owner's kind, with the entered values; the form receives what it
  // writes back (display name, country, main token, invoice). The stored location, or 0.
  int32_t InsertEntered(bool newLocation);
  // Step 6: how many entries differ from the stored location and link; `location` receives
  // the stored location.
  int CountChanges(db::Connection& connection, int32_t& location);
  // Steps 7 and 8: 1 to update the location in place, 2 to replace it, else decided by the
  // number of changes.
  int32_t ChooseAction();
  // The update member of the owner's kind, with the entered values.
  void UpdateInPlace(int32_t& location);
  // A new location with the entered values, and the old link ended once it is stored: a failed
  // insert leaves the owner's current link as it was. False when nothing was stored.
  bool Replace(int32_t& location);
  // Step 9: links a replacing location to the further owners the form names.
  void LinkFurtherOwners(int32_t location);
  // Records a step past "3", for the kinds that count them.
  void Mark(const char* step) {
    if (k_->amendStepTexts) step_ = step;
  }

  address& self_;
  Form& f_;
  std::string& step_;
  const OwnerKind* k_ = nullptr;
};

std::string Amendment::MissingFields() const {
  std::string missing;
  for (const std::string& entry : text::Split(f_.sfValidator, "|")) {
    const size_t comma = entry.find(',');
    const std::string name = text::UCase(entry.substr(0, comma));
    const std::string label = comma == std::string::npos ? entry : entry.substr(comma + 1);
    bool absent = false;
    if (name == "DISPLAYNAME")
      absent = f_.sfDisplayName.empty() && RawEquals(GetWebConfig("globalDisplayAsReadOnly", 0), 1);
    else if (name == "DIFFERENTIATOR")
      absent = f_.sfDifferentiator.empty();
    else if (name == "ADD1")
      absent = f_.sfAddress1.empty();
    else if (name == "ADD2")
      absent = f_.sfAddress2.empty();
    else if (name == "ADD3")
      absent = f_.sfAddress3.empty();
    else if (name == "TOWN")
      absent = f_.sfTown.empty();
    else if (name == "COUNTY")
      absent = f_.sfCounty.empty();
    else if (name == "POSTCODE")
      absent = f_.sfPostcode.empty();
    else if (name == "COUNTRY")
      absent = f_.sfCountry.empty();
    else if (name == "CREF")
      absent = f_.sfCRef == 0;
    else if (name == "COMM")
      absent = f_.sfComments.empty();
    if (absent) missing.append("|").append(label).append(" is a mandatory field.");
  }
  return missing;
}

int32_t Amendment::InsertEntered(bool newLocation) {
  std::string builtDisplay;
  MemberCall call;
  call.Ref(f_.sfSysRef);
  if (newLocation && k_->amendNewBuildsDisplay)
    call.Ref(builtDisplay);
  else
    call.Ref(f_.sfDisplayName);
  call.Ref(f_.sfDifferentiator).Ref(f_.sfAddress1).Ref(f_.sfAddress2).Ref(f_.sfAddress3).Ref(f_.sfTown);
  call.Ref(f_.sfCounty).Ref(f_.sfPostcode).Ref(f_.sfCountry).Ref(f_.sfCRef).Ref(f_.sfType).Val(int32_t{0});
  call.Val(int16_t{0}).Ref(f_.sfMain).Val(uint8_t{1});
  if (k_->hasInvoice) call.Ref(f_.sfInvoiceAddress);
  call.Ref(f_.sfComments).Val(std::string());
  return IdentityOf(call.Run(self_, k_->insertMember));
}

int Amendment::CountChanges(db::Connection& connection, int32_t& location) {
  const std::string query = kSelectStoredHead + std::string(k_->amendSelectTail) + Num(f_.sfEntLocRef);
  self_.LastSql = query;
  int changes = 0;
  std::unique_ptr<db::Result> stored = connection.Execute(query);
  if (!stored || stored->Eof())
    throw Error(err::kInvalidCall,
                std::string("There is no ") + k_->name + " location link " + Num(f_.sfEntLocRef) + ".",
                "quillon.address");
  auto textOf = [&](const char* column) { return stored->Field(column).ToString(); };
  auto differs = [&](const char* column, const std::string& entered) {
    if (textOf(column) != entered) ++changes;
  };
  if (GetWebConfig("globalDisplayAsReadOnly", 1).ToInteger() == 1) differs("display_name", f_.sfDisplayName);
  differs("main_location", f_.sfMain);
  differs("differentiator", f_.sfDifferentiator);
  if (NumberOf(stored->Field("type")) != f_.sfType) ++changes;
  differs("address1", f_.sfAddress1);
  differs("address2", f_.sfAddress2);
  differs("address3", f_.sfAddress3);
  differs("town", f_.sfTown);
  differs("county", f_.sfCounty);
  differs("postcode", f_.sfPostcode);
  const std::string country = textOf("country");
  if (country != f_.sfCountry) {
    // A country chosen from the list is stored as the lookup's description.
    const Variant described =
        GetSingleValue("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = " + Num(f_.sfCRef));
    if (described.type() != VarType::String || described.AsString() != country) ++changes;
  }
  if (NumberOf(stored->Field("country_ref")) != f_.sfCRef) ++changes;
  differs("comments", f_.sfComments);
  location = IdentityOf(stored->Field("location_ref"));
  stored->Close();
  return changes;
}

int32_t Amendment::ChooseAction() {
  int32_t chosen = GetWebConfig("globalLocationUpdate_" + Num(f_.sfType), 1).ToInteger();
  // An owner that may not edit a shared location always gets a new one.
  if (CountOf(GetSingleValue(std::string("SELECT count(*) FROM ") + k_->linkTable + " WHERE " + k_->linkRefColumn +
                             " = " + Num(f_.sfEntLocRef) + " AND edit_link = 0")) > 0)
    chosen = 2;
  Mark("8");
  if (f_.OverrideAction > 0) chosen = f_.OverrideAction;
  return chosen;
}

void Amendment::UpdateInPlace(int32_t& location) {
  MemberCall call;
  if (k_->hasInvoice) call.Ref(location);
  call.Ref(f_.sfEntLocRef).Ref(f_.sfDisplayName).Ref(f_.sfDifferentiator).Ref(f_.sfAddress1).Ref(f_.sfAddress2);
  call.Ref(f_.sfAddress3).Ref(f_.sfTown).Ref(f_.sfCounty).Ref(f_.sfPostcode).Ref(f_.sfCountry).Ref(f_.sfCRef);
  call.Ref(f_.sfType).Val(int32_t{0}).Val(int16_t{0}).Ref(f_.sfMain).Val(std::string()).Val(std::string());
  if (k_->hasInvoice) call.Ref(f_.sfInvoiceAddress);
  call.Ref(f_.sfComments).Val(std::string());
  call.Run(self_, k_->updateMember);
}

bool Amendment::Replace(int32_t& location) {
  const int32_t stored = InsertEntered(false);
  if (stored == 0) return false;
  int32_t none = 0;
  MemberCall end;
  for (const OwnerKind* kind : {&kIndividual, &kOrganisation, &kContact}) {
    if (kind == k_)
      end.Ref(f_.sfEntLocRef);
    else
      end.Ref(none);
  }
  end.Run(self_, "InvalidateLocation");
  location = stored;
  return true;
}

void Amendment::LinkFurtherOwners(int32_t location) {
  struct Further {
    const OwnerKind& kind;
    int32_t& owner;
    const char* main;
  };
  for (Further f : {Further{kIndividual, f_.sfLinkToIndRef, "N"}, Further{kOrganisation, f_.sfLinkToOrgRef, "N"},
                    Further{kContact, f_.sfLinkToContRef, "Y"}}) {
    if (f.owner <= 0) continue;
    MemberCall call;
    call.Ref(f.owner).Ref(location).Ref(f_.sfType).Val(std::string(f.main)).Val(uint8_t{0});
    if (f.kind.hasInvoice) call.Val(false);
    call.Ref(f_.sfDifferentiator).Val(std::string());
    call.Run(self_, f.kind.createLinkMember);
  }
}

int32_t Amendment::Run() {
  // Unless the site lets members edit it, the display name is built from the address.
  if (RawEquals(GetWebConfig("globalDisplayAsReadOnly", 0), 0)) f_.sfDisplayName.clear();

  step_ = "1";
  const std::string missing = MissingFields();
  step_ = "2";
  if (!missing.empty()) {
    self_.LastError = missing;
    failures::Log("AmmendLocation", missing);
    return -1;
  }
  if (f_.sfCheckOnly) return 0;

  k_ = KindOf(f_.sfEntityType);
  // The whole amendment is one transaction that holds the owner's links; the members it
  // calls, and every statement of theirs, join it.
  db::ExclusiveScope hold;
  if (k_) hold.Begin(ThreadContext::Current().ConnectionString, MainResource(*k_, f_.sfSysRef));
  std::unique_ptr<db::Connection> connection = db::Open(ThreadContext::Current().ConnectionString);
  auto finish = [&connection](int32_t result) {
    connection->Close();
    return result;
  };
  step_ = "3";
  if (!k_) return finish(f_.sfEntLocRef);

  Mark("4");
  if (CountOf(GetSingleValue(k_->amendMainCount + Num(f_.sfSysRef))) == 0) f_.sfMain = "Y";

  int32_t location = 0;
  bool replaced = true;  // a new location was stored, which the further owners are linked to
  if (f_.sfEntLocRef == 0) {
    Mark("5");
    location = InsertEntered(true);
    // A location that was not stored is neither looked up nor linked further.
    if (location == 0) return finish(0);
  } else {
    Mark("6");
    const int changes = CountChanges(*connection, location);
    Mark("7");
    if (changes == 0) return finish(0);
    const int32_t chosen = ChooseAction();
    const bool inPlace = chosen == 1 || (chosen != 2 && changes < GetWebConfig("globalNewUpdate", 1).ToInteger());
    if (inPlace) {
      UpdateInPlace(location);
      replaced = false;
    } else if (!Replace(location)) {
      return finish(0);
    }
  }

  Mark("9");
  if (f_.sfEntLocRef == 0) f_.sfEntLocRef = IdentityOf(GetSingleValue(k_->amendRefLookup + Num(location)));
  if (replaced && location > 0) LinkFurtherOwners(location);
  return finish(f_.sfEntLocRef);
}

}  // namespace

int32_t address::AmmendLocation(std::string& sfEntityType, int32_t& sfSysRef, int32_t& sfEntLocRef,
                                std::string& sfDisplayName, std::string& sfDifferentiator, std::string& sfAddress1,
                                std::string& sfAddress2, std::string& sfAddress3, std::string& sfTown,
                                std::string& sfCounty, std::string& sfPostcode, std::string& sfCountry, int32_t& sfCRef,
                                std::string& sfMain, int32_t& sfType, std::string& sfValidator, bool& sfCheckOnly,
                                bool& sfInvoiceAddress, int32_t& sfLinkToIndRef, int32_t& sfLinkToOrgRef,
                                int32_t& sfLinkToContRef, int32_t& OverrideAction, std::string& sfComments,
                                std::string& connectionString) {
  ErrorTrap trap;
  int32_t result = 0;
  std::string step;
  Form form{sfEntityType,   sfSysRef,       sfEntLocRef,     sfDisplayName,  sfDifferentiator, sfAddress1,
            sfAddress2,     sfAddress3,     sfTown,          sfCounty,       sfPostcode,       sfCountry,
            sfCRef,         sfMain,         sfType,          sfValidator,    sfCheckOnly,      sfInvoiceAddress,
            sfLinkToIndRef, sfLinkToOrgRef, sfLinkToContRef, OverrideAction, sfComments};
  trap.Run(
      [&] {
        ThreadContext::UseConnectionString(connectionString);
        result = Amendment(*this, form, step).Run();
      },
      [&](const Error& e) {
        LastError = "Description: " + e.description() + "<br>Source: " + e.source() + "<br>Step: " + step;
        failures::Log("AmmendLocation", LastError);
      });
  return result;
}

namespace {
const AddressMemberGroup kAmendMembers([](ClassBuilder<address>& b) {
  b.Method("AmmendLocation", &address::AmmendLocation, "sfEntityType", "sfSysRef", Opt("sfEntLocRef"),
           Opt("sfDisplayName"), Opt("sfDifferentiator"), Opt("sfAddress1"), Opt("sfAddress2"), Opt("sfAddress3"),
           Opt("sfTown"), Opt("sfCounty"), Opt("sfPostcode"), Opt("sfCountry"), Opt("sfCRef"), Opt("sfMain"),
           Opt("sfType"), Opt("sfValidator"), Opt("sfCheckOnly"), Opt("sfInvoiceAddress"), Opt("sfLinkToIndRef"),
           Opt("sfLinkToOrgRef"), Opt("sfLinkToContRef"), Opt("OverrideAction"), Opt("sfComments"),
           Opt("connectionString"))
      .Doc(
          "Adds, changes, links or invalidates a postal location of an individual, organisation or contact; returns "
          "its reference.");
});
}  // namespace

}  // namespace quillon
