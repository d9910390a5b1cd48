// AmmendLocation: stores what a member entered in the address form. It checks the mandatory
// fields, then stores a new location, or compares the entries with the stored location and,
// when something changed, updates it in place or replaces it by a new one, as the site's
// settings decide. The storing is done by the insert, update, link and invalidation members,
// called through the object's own dispatch table.
#include <memory>
#include <optional>
#include <string>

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
  trap.Run(
      [&] {
        ThreadContext::UseConnectionString(connectionString);
        // Unless the site lets members edit it, the display name is built from the address.
        if (RawEquals(GetWebConfig("globalDisplayAsReadOnly", 0), 0)) sfDisplayName.clear();

        step = "1";
        std::string missing;
        for (const std::string& entry : text::Split(sfValidator, "|")) {
          const size_t comma = entry.find(',');
          const std::string name = text::UCase(entry.substr(0, comma));
          const std::string label = comma == std::string::npos ? entry : entry.substr(comma + 1);
          bool absent = false;
          if (name == "DISPLAYNAME")
            absent = sfDisplayName.empty() && RawEquals(GetWebConfig("globalDisplayAsReadOnly", 0), 1);
          else if (name == "DIFFERENTIATOR")
            absent = sfDifferentiator.empty();
          else if (name == "ADD1")
            absent = sfAddress1.empty();
          else if (name == "ADD2")
            absent = sfAddress2.empty();
          else if (name == "ADD3")
            absent = sfAddress3.empty();
          else if (name == "TOWN")
            absent = sfTown.empty();
          else if (name == "COUNTY")
            absent = sfCounty.empty();
          else if (name == "POSTCODE")
            absent = sfPostcode.empty();
          else if (name == "COUNTRY")
            absent = sfCountry.empty();
          else if (name == "CREF")
            absent = sfCRef == 0;
          else if (name == "COMM")
            absent = sfComments.empty();
          if (absent) missing.append("|").append(label).append(" is a mandatory field.");
        }

        step = "2";
        if (!missing.empty()) {
          LastError = missing;
          result = -1;
          return;
        }
        if (sfCheckOnly) return;

        const OwnerKind* k = KindOf(sfEntityType);
        // The whole amendment is one transaction that holds the owner's links; the members it
        // calls, and every statement of theirs, join it.
        std::optional<db::ExclusiveScope> hold;
        if (k) hold.emplace(ThreadContext::Current().ConnectionString, MainResource(*k, sfSysRef));
        std::unique_ptr<db::Connection> connection = db::Open(ThreadContext::Current().ConnectionString);
        step = "3";
        if (!k) {
          connection->Close();
          result = sfEntLocRef;
          return;
        }
        auto mark = [&](const char* s) {
          if (k->amendStepTexts) step = s;
        };

        mark("4");
        if (CountOf(GetSingleValue(k->amendMainCount + Num(sfSysRef))) == 0) sfMain = "Y";

        // The insert member of the owner's kind, with the entered values; the caller's
        // variables receive what it writes back (display name, country, main token, invoice).
        auto insert = [&](bool newLocation) {
          std::string builtDisplay;
          MemberCall call;
          call.Ref(sfSysRef);
          if (newLocation && k->amendNewBuildsDisplay)
            call.Ref(builtDisplay);
          else
            call.Ref(sfDisplayName);
          call.Ref(sfDifferentiator).Ref(sfAddress1).Ref(sfAddress2).Ref(sfAddress3).Ref(sfTown).Ref(sfCounty);
          call.Ref(sfPostcode).Ref(sfCountry).Ref(sfCRef).Ref(sfType).Val(int32_t{0}).Val(int16_t{0}).Ref(sfMain);
          call.Val(uint8_t{1});
          if (k->hasInvoice) call.Ref(sfInvoiceAddress);
          call.Ref(sfComments).Val(std::string());
          return IdentityOf(call.Run(*this, k->insertMember));
        };

        int32_t location = 0;
        int action = 0;
        if (sfEntLocRef == 0) {
          mark("5");
          location = insert(true);
          action = 2;
          // A location that was not stored is neither looked up nor linked further.
          if (location == 0) {
            connection->Close();
            return;
          }
        } else {
          mark("6");
          const std::string query = kSelectStoredHead + std::string(k->amendSelectTail) + Num(sfEntLocRef);
          LastSql = query;
          int changes = 0;
          {
            std::unique_ptr<db::Result> stored = connection->Execute(query);
            if (!stored || stored->Eof())
              throw Error(err::kInvalidCall,
                          std::string("There is no ") + k->name + " location link " + Num(sfEntLocRef) + ".",
                          "quillon.address");
            auto textOf = [&](const char* column) { return stored->Field(column).ToString(); };
            auto differs = [&](const char* column, const std::string& entered) {
              if (textOf(column) != entered) ++changes;
            };
            if (GetWebConfig("globalDisplayAsReadOnly", 1).ToInteger() == 1) differs("display_name", sfDisplayName);
            differs("main_location", sfMain);
            differs("differentiator", sfDifferentiator);
            if (NumberOf(stored->Field("type")) != sfType) ++changes;
            differs("address1", sfAddress1);
            differs("address2", sfAddress2);
            differs("address3", sfAddress3);
            differs("town", sfTown);
            differs("county", sfCounty);
            differs("postcode", sfPostcode);
            const std::string country = textOf("country");
            if (country != sfCountry) {
              const Variant described =
                  GetSingleValue("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = " + Num(sfCRef));
              if (described.type() != VarType::String || described.AsString() != country) ++changes;
            }
            if (NumberOf(stored->Field("country_ref")) != sfCRef) ++changes;
            differs("comments", sfComments);
            location = IdentityOf(stored->Field("location_ref"));
            stored->Close();
          }
          mark("7");
          if (changes == 0) {
            connection->Close();
            return;
          }

          int32_t chosen = GetWebConfig("globalLocationUpdate_" + Num(sfType), 1).ToInteger();
          // An owner that may not edit a shared location always gets a new one.
          if (CountOf(GetSingleValue(std::string("SELECT count(*) FROM ") + k->linkTable + " WHERE " +
                                     k->linkRefColumn + " = " + Num(sfEntLocRef) + " AND edit_link = 0")) > 0)
            chosen = 2;
          mark("8");
          if (OverrideAction > 0) chosen = OverrideAction;

          auto update = [&] {
            MemberCall call;
            if (k->hasInvoice) call.Ref(location);
            call.Ref(sfEntLocRef).Ref(sfDisplayName).Ref(sfDifferentiator).Ref(sfAddress1).Ref(sfAddress2);
            call.Ref(sfAddress3).Ref(sfTown).Ref(sfCounty).Ref(sfPostcode).Ref(sfCountry).Ref(sfCRef).Ref(sfType);
            call.Val(int32_t{0}).Val(int16_t{0}).Ref(sfMain).Val(std::string()).Val(std::string());
            if (k->hasInvoice) call.Ref(sfInvoiceAddress);
            call.Ref(sfComments).Val(std::string());
            call.Run(*this, k->updateMember);
            action = 1;
          };
          // The new location is stored first and the old link ended only once it is: a failed
          // insert leaves the owner's current link as it was.
          auto replace = [&] {
            const int32_t stored = insert(false);
            if (stored == 0) return false;
            int32_t none = 0;
            MemberCall end;
            for (const OwnerKind* kind : {&kIndividual, &kOrganisation, &kContact}) {
              if (kind == k)
                end.Ref(sfEntLocRef);
              else
                end.Ref(none);
            }
            end.Run(*this, "InvalidateLocation");
            location = stored;
            action = 2;
            return true;
          };

          bool stored = true;
          if (chosen == 1) {
            update();
          } else if (chosen == 2) {
            stored = replace();
          } else if (changes < GetWebConfig("globalNewUpdate", 1).ToInteger()) {
            update();
          } else {
            stored = replace();
          }
          if (!stored) {
            connection->Close();
            return;
          }
        }

        mark("9");
        if (sfEntLocRef == 0) sfEntLocRef = IdentityOf(GetSingleValue(k->amendRefLookup + Num(location)));

        if (action == 2 && location > 0) {
          struct Further {
            const OwnerKind& kind;
            int32_t& owner;
            const char* main;
          };
          for (Further f : {Further{kIndividual, sfLinkToIndRef, "N"}, Further{kOrganisation, sfLinkToOrgRef, "N"},
                            Further{kContact, sfLinkToContRef, "Y"}}) {
            if (f.owner <= 0) continue;
            MemberCall call;
            call.Ref(f.owner).Ref(location).Ref(sfType).Val(std::string(f.main)).Val(uint8_t{0});
            if (f.kind.hasInvoice) call.Val(false);
            call.Ref(sfDifferentiator).Val(std::string());
            call.Run(*this, f.kind.createLinkMember);
          }
        }

        connection->Close();
        result = sfEntLocRef;
      },
      [&](const Error& e) {
        LastError = "Description: " + e.description() + "<br>Source: " + e.source() + "<br>Step: " + step;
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
           Opt("connectionString"));
});
}  // namespace

}  // namespace quillon
