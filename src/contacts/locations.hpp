// Private header: what the location members of `address` share.
//
// A location is one row of LOCATION; its owners reach it through link rows of individual_loc,
// organisation_loc or contact_loc. The three owner kinds run the same logic and differ only in
// the statement texts below, so each kind is one OwnerKind value and the members take it as
// data. Inner calls between members go through the object's own dispatch table (MemberCall),
// so they write back into by-reference arguments, LastSql and LastError exactly as a call
// from a page does.
#pragma once

#include <cstdint>
#include <functional>
#include <quillon/quillon.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/address.hpp"

namespace quillon::locations {

struct OwnerKind {
  const char* name;           // "individual", "organisation", "contact"
  const char* ownerColumn;    // individual_ref, organisation_ref, contact_ref
  const char* linkTable;      // individual_loc, ...
  const char* linkRefColumn;  // ind_loc_ref, org_loc_ref, cont_loc_ref
  const char* entityLetter;   // first letter of the EntityType of ChangeLocationOwner

  // Inserts and links.
  const char* mainCount;            // + owner
  const char* mainReset;            // + owner
  const char* insertLinkSeparator;  // after the owner column in the insert member's link statement
  bool hasInvoice;                  // member row with invoice location; its update member takes LocationRef first
  bool insertTraps;                 // the insert member traps with its stages when SysDebug is on

  // Updates.
  const char* ownerLookup;  // + link reference
  const char* mainNotY;     // Main token when Main is not "Y"
  const char* updateLink;   // "UPDATE x_loc SET "
  bool updateTraps;         // the update member traps with "number: description"

  // Amendment.
  const char* amendMainCount;   // + owner
  const char* amendSelectTail;  // comments column alias, tables and WHERE, + link reference
  const char* amendRefLookup;   // + location reference
  bool amendStepTexts;          // amendment steps past "3" are recorded
  bool amendNewBuildsDisplay;   // a new location of the amendment always gets its display name built

  // Member names for the inner calls.
  const char* insertMember;
  const char* createLinkMember;
  const char* updateMember;
};

extern const OwnerKind kIndividual;
extern const OwnerKind kOrganisation;
extern const OwnerKind kContact;

// Statement splicing shared by the members.
std::string Num(int64_t n);
// Refuses a text that holds a NUL character (error 5): SQL text cannot carry it, and cut at
// it a statement would fail halfway through a batch.
void CheckStorable(const char* argument, std::string_view value);
// Count answered by GetSingleValue: false (no row, blank) reads as 0.
double CountOf(const Variant& v);
// The resource an owner's main-location sequence holds ("individual_loc:42"): the count, the
// reset and the link run in one transaction that holds it, so that a form posted twice leaves
// the owner one main location.
std::string MainResource(const OwnerKind& k, int32_t owner);

// A call of a member of `address` through its dispatch table. Arguments bound with Ref() are
// passed by reference: whatever the member leaves in them is copied back into the bound C++
// variable, also when the member fails.
class MemberCall {
 public:
  template <class T>
  MemberCall& Ref(T& value) {
    args_.emplace_back(value);
    backs_.emplace_back([&value](const Variant& v) { value = Convert<T>(v); });
    return *this;
  }
  MemberCall& Val(Variant value) {
    args_.push_back(std::move(value));
    backs_.emplace_back();
    return *this;
  }
  Variant Run(Object& self, std::string_view member);

 private:
  template <class T>
  static T Convert(const Variant& v);
  void CopyBack();

  std::vector<Variant> args_;
  std::vector<std::function<void(const Variant&)>> backs_;
};

template <>
inline std::string MemberCall::Convert<std::string>(const Variant& v) {
  return v.ToString();
}
template <>
inline int32_t MemberCall::Convert<int32_t>(const Variant& v) {
  return v.ToLong();
}
template <>
inline bool MemberCall::Convert<bool>(const Variant& v) {
  return v.ToBool();
}

}  // namespace quillon::locations
