// Private header: the public class `address` (quillon.address).
//
// One class with one dispatch table whose members live in several folders: the frame (this
// file and address.cpp), the data operations and name formatting (contacts/), the form
// builders (forms/). The state every member shares, LastSql and LastError, is defined here;
// state only one folder's members use lives in a part struct that folder defines, held here
// as one member. Operations that trap failures follow ErrorTrap (core/error_trap.hpp).
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/context_setters.hpp"
#include "core/dispatch.hpp"

namespace quillon {

// Callers by name reach a member through the table that Class returns, so a new member needs its
// declaration here and an entry there, made in address.cpp or through an AddressMemberGroup;
// without the entry it cannot be called by name. The arguments are non-const references: a C++
// caller must pass variables of exactly these types, and a member can write to them.
class address : public Object, public ContextSetters {
 public:
  // Public data fields.
  std::string LastSql;
  // Belongs to the single object, like LastSql, and starts empty: two address objects do not see
  // each other's texts, whereas the settings made through the context setters are held per thread.
  std::string LastError;

  // The context setters come from ContextSetters; these two hand over the application's
  // dictionaries.
  void appDictShowText(std::shared_ptr<Object>& dictObjDictShowText);
  // The dictionary goes to the context of the calling thread and not into this object, so other
  // address objects on the same thread share it.
  void appDictWebConfig(std::shared_ptr<Object>& dictDictWebConfig);

  // Names and display formatting, individuals, organisations, contacts, telephone numbers
  // (contacts/).
  Variant GetInitials(std::string& sInput);
  // Surname stands before Forenames in this and the two following lists, but after it in
  // AddIndividual. All of them are strings, so the compiler does not notice a swap.
  Variant GetSalutationName(std::string& Title, std::string& Surname, std::string& Forenames, std::string& Honour,
                            std::string& Initials, std::string& connectionString);
  Variant GetKnownAsName(std::string& Title, std::string& Surname, std::string& Forenames, std::string& Honour,
                         std::string& Initials, std::string& connectionString);
  Variant GetLabelName(std::string& Title, std::string& Surname, std::string& Forenames, std::string& Honour,
                       std::string& Initials, std::string& connectionString);
  // Takes a variant and returns a plain string, so the input may be of another kind but the result
  // cannot be null. GetInitials is the other way round.
  std::string GetFirstWord(Variant& sWord);
  // The connection string is not the last argument here: Salutation follows it. The date of birth
  // goes as text, while Status and IndividualType are numbers.
  int32_t AddIndividual(std::string& Title, std::string& Forenames, std::string& Surname, std::string& Gender,
                        std::string& DateOfBirth, std::string& Honours, int32_t& Status, std::string& Comments,
                        std::string& PreviousSurname, std::string& Overseas, std::string& ExlcudeDirectMailing,
                        int32_t& IndividualType, std::string& NINumber, std::string& ConectionString,
                        std::string& Salutation);
  // The organisation comes before the individual, the reverse of the telephone members below. Both
  // are int32_t, so swapped arguments compile. Rank is 16 bits wide and needs an int16_t variable.
  int32_t AddContact(int32_t& organisationRef, int32_t& individualRef, std::string& DisplayName, std::string& JobTitle,
                     int32_t& ContactStatus, int32_t& ContactType, std::string& ValidFrom, std::string& ValidTo,
                     std::string& MainContact, std::string& MainOrganisation, std::string& ExcludeDirectM,
                     int16_t& Rank, std::string& connectionString);
  // The first three arguments are all strings and are told apart by position alone.
  int32_t AddOrganisation(std::string& CompanyName, std::string& TradingName, std::string& labelname,
                          int32_t& OrganisationType, int32_t& OrganisationStatus, std::string& Comments,
                          std::string& Overseas, std::string& HeadOffice, std::string& ExcludeDirectM,
                          std::string& connectionString);
  // `Number` is a variant so that an absent number can be told from an empty one.
  std::string InsertTelephoneNumber(int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef,
                                    std::string& STD, Variant& Number, std::string& Extension, std::string& Main,
                                    std::string& ValidFrom, std::string& ValidTo, std::string& Comments,
                                    std::string& connectionString, int32_t& contactRef);
  // Takes the number as a string, so unlike the insert it cannot tell an absent number from an
  // empty one. It has no contactRef and returns nothing, so a caller gets no value to check.
  void UpdateTelephoneNumber(int32_t& TelephoneRef, int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef,
                             std::string& STD, std::string& Number, std::string& Extension, std::string& Main,
                             std::string& ValidFrom, std::string& ValidTo, std::string& Comments,
                             std::string& connectionString);

  // Locations: insert, link, update, ownership, invalidation, amendment (contacts/).
  std::string DisplayAddressName(std::string& Address1, std::string& Town, std::string& County);
  // The three insert members differ in the owner that comes first, and the compiler cannot tell
  // one owner's number from another's. Main is text, EditLink a byte and IsInvoiceAddress a bool,
  // so each needs a variable of its own type; Region1 is 32 bits wide and Region2 16.
  int32_t InsertIndividualAddress(int32_t& individualRef, std::string& Display, std::string& Differentiator,
                                  std::string& Address1, std::string& Address2, std::string& Address3,
                                  std::string& Town, std::string& County, std::string& Postcode, std::string& Country,
                                  int32_t& CountryRef, int32_t& AddressType, int32_t& Region1, int16_t& Region2,
                                  std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress, std::string& Comments,
                                  std::string& connectionString);
  // Has the argument list of InsertIndividualAddress with organisationRef in front, so a change to
  // one list is likely to concern the other.
  int32_t InsertOrganisationAddress(int32_t& organisationRef, std::string& Display, std::string& Differentiator,
                                    std::string& Address1, std::string& Address2, std::string& Address3,
                                    std::string& Town, std::string& County, std::string& Postcode, std::string& Country,
                                    int32_t& CountryRef, int32_t& AddressType, int32_t& Region1, int16_t& Region2,
                                    std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress, std::string& Comments,
                                    std::string& connectionString);
  // Has no IsInvoiceAddress, so from EditLink on the arguments stand one place earlier than in the
  // other two inserts.
  int32_t InsertContactAddress(int32_t& contactRef, std::string& Display, std::string& Differentiator,
                               std::string& Address1, std::string& Address2, std::string& Address3, std::string& Town,
                               std::string& County, std::string& Postcode, std::string& Country, int32_t& CountryRef,
                               int32_t& AddressType, int32_t& Region1, int16_t& Region2, std::string& Main,
                               uint8_t& EditLink, std::string& Comments, std::string& connectionString);
  // Takes the number of a location in place of address lines. The first three arguments are all
  // int32_t and easily swapped, and Differentiator comes near the end here, not near the front as
  // in the inserts.
  int32_t CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType,
                                      std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                      std::string& Differentiator, std::string& connectionString);
  int32_t CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                        std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                        std::string& Differentiator, std::string& connectionString);
  // Like its insert, the contact form has no IsInvoiceAddress.
  int32_t CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType, std::string& Main,
                                   uint8_t& EditLink, std::string& Differentiator, std::string& connectionString);
  // Identified by two numbers, LocationRef and IndLocRef, with no argument for the individual.
  // Compared with the insert, EditLink is gone and ValidFrom and ValidTo, both text, follow Main.
  int32_t UpdateIndividualAddress(int32_t& LocationRef, int32_t& IndLocRef, std::string& Display,
                                  std::string& Differentiator, std::string& Address1, std::string& Address2,
                                  std::string& Address3, std::string& Town, std::string& County, std::string& Postcode,
                                  std::string& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                  int16_t& Region2, std::string& Main, std::string& ValidFrom, std::string& ValidTo,
                                  bool& IsInvoiceAddress, std::string& Comments, std::string& connectionString);
  // The second number is OrgLocRef here; the rest of the list is that of UpdateIndividualAddress.
  int32_t UpdateOrganisationAddress(int32_t& LocationRef, int32_t& OrgLocRef, std::string& Display,
                                    std::string& Differentiator, std::string& Address1, std::string& Address2,
                                    std::string& Address3, std::string& Town, std::string& County,
                                    std::string& Postcode, std::string& Country, int32_t& CountryRef,
                                    int32_t& AddressType, int32_t& Region1, int16_t& Region2, std::string& Main,
                                    std::string& ValidFrom, std::string& ValidTo, bool& IsInvoiceAddress,
                                    std::string& Comments, std::string& connectionString);
  // Takes a single number, ContLocRef, where the other two updates take two, and again has no
  // IsInvoiceAddress.
  int32_t UpdateContactAddress(int32_t& ContLocRef, std::string& Display, std::string& Differentiator,
                               std::string& Address1, std::string& Address2, std::string& Address3, std::string& Town,
                               std::string& County, std::string& Postcode, std::string& Country, int32_t& CountryRef,
                               int32_t& AddressType, int32_t& Region1, int16_t& Region2, std::string& Main,
                               std::string& ValidFrom, std::string& ValidTo, std::string& Comments,
                               std::string& connectionString);
  // Has no connection string argument, unlike the inserts and updates above. NewOwnerRef is a bare
  // number; the kind of entity goes separately, as text.
  bool ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, std::string& EntityType);
  // Three numbers of one type, told apart by their order alone, and no connection string.
  Variant InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef);
  // The main flag comes before the type here, while the inserts and updates take AddressType
  // before Main. The three link numbers and OverrideAction are four int32_t in a row, so their
  // order needs care.
  int32_t AmmendLocation(std::string& sfEntityType, int32_t& sfSysRef, int32_t& sfEntLocRef, std::string& sfDisplayName,
                         std::string& sfDifferentiator, std::string& sfAddress1, std::string& sfAddress2,
                         std::string& sfAddress3, std::string& sfTown, std::string& sfCounty, std::string& sfPostcode,
                         std::string& sfCountry, int32_t& sfCRef, std::string& sfMain, int32_t& sfType,
                         std::string& sfValidator, bool& sfCheckOnly, bool& sfInvoiceAddress, int32_t& sfLinkToIndRef,
                         int32_t& sfLinkToOrgRef, int32_t& sfLinkToContRef, int32_t& OverrideAction,
                         std::string& sfComments, std::string& connectionString);

  // Form builders and lookup lists (forms/). The validator is a variant holding a
  // quillon.FormValidator; every builder fails with error 424 without one.
  bool pafScriptPending = true;  // the address-finder script include is still to be written
  // Takes no validator, so it can be called without a quillon.FormValidator at hand.
  Variant AddressDropDownList(std::string& AddressTypes, int32_t& DefaultID, std::string& SelectID,
                              bool& ContainsBoolean, std::string& ContainsLookupType, std::string& connectionString);
  // The two bit sets are 16-bit signed numbers: bits 0 and 2 together give 5, and the topmost bit
  // alone gives -32768. The country number is a string here, though the data operations take it as
  // int32_t. sfMain is text, while sfShowMain is a bool.
  Variant BuildAddress(int16_t& detailsbitwise, int16_t& mandatorybitwise, std::string& sfDisplayName,
                       std::string& sfDifferentiator, std::string& sfAdd1, std::string& sfAdd2, std::string& sfAdd3,
                       std::string& sfTown, std::string& sfCounty, std::string& sfPostcode, std::string& sfCountry,
                       std::string& sfCountryRef, int32_t& sfDefaultAddrssType, std::string& sfAddressTypeList,
                       std::string& sfMain, bool& sfShowMain, std::string& sfEntityType, int32_t& sfSysRef,
                       int32_t& sfLocRef, std::string& sfPafPrefix, std::string& sfComments,
                       std::string& connectionString, Variant& oFormValidatorPassed);
  // Three bit sets come first, in the order details, mandatory, read-only. The alternate sets near
  // the end run differently: mandatory, view, read-only. All are int16_t, so a mix-up compiles.
  // IsUpdate is a bool but Readonly beside it is text.
  Variant BuildUser(int16_t& detailsbitwise, int16_t& mandatorybitwise, int16_t& readonlybitwise, bool& IsUpdate,
                    std::string& Readonly, std::string& sfTitle, std::string& sfForename, std::string& sfSurname,
                    std::string& sfDOB, std::string& sfGender, std::string& sfEmail, std::string& sfTelSTD,
                    std::string& sfTelNo, std::string& sfTelExt, std::string& sfFaxSTD, std::string& sfFaxNo,
                    std::string& sfFaxExt, std::string& sfNINumber, bool& Override, int32_t& sfEmailType,
                    int32_t& sfTelephoneType, int32_t& sfFaxType, std::string& sfEmailTypeList,
                    std::string& sfTelephoneTypeList, std::string& sfFaxTypeList, bool& sfCustom,
                    std::string& connectionString, std::string& sSalutation, std::string& sHonours,
                    int16_t& iAlternateMandBitwise, int16_t& iAlternateViewBitwise, int16_t& iAlternateROBitwise,
                    int16_t& iEditableIfEmptybitwise, bool& IsPortal, Variant& oFormValidatorPassed);
  // Begins with the same five arguments as BuildUser and then goes its own way. showParent is an
  // int32_t and not a bool, and the connection string is followed by three more arguments.
  Variant BuildCompany(int16_t& detailsbitwise, int16_t& mandatorybitwise, int16_t& readonlybitwise, bool& IsUpdate,
                       std::string& Readonly, std::string& sfCompanyName, std::string& sfEmail, std::string& sfTelSTD,
                       std::string& sfTelNo, std::string& sfTelExt, std::string& sfFaxSTD, std::string& sfFaxNo,
                       std::string& sfFaxExt, bool& Override, int32_t& sfEmailType, int32_t& sfTelephoneType,
                       int32_t& sfFaxType, std::string& sfEmailTypeList, std::string& sfTelephoneTypeList,
                       std::string& sfFaxTypeList, bool& sfCustom, std::string& sfParentName, int32_t& ParentRef,
                       std::string& sfOrgType, std::string& sfOrgTypeList, int32_t& sfOrgTypeRef, std::string& sfOrgSts,
                       std::string& sfOrgStsList, int32_t& sfOrgStsRef, std::string& connectionString,
                       int32_t& showParent, int32_t& iHeadCount, Variant& oFormValidatorPassed);
  // The second bit set is emptybitwise, where BuildUser and BuildCompany have the mandatory one. A
  // further pair, detailsbitwise1 and emptybitwise1, stands just before the validator. There is no
  // IsUpdate, Readonly or Override.
  Variant BuildGrabDetails(int16_t& detailsbitwise, int16_t& emptybitwise, std::string& sfTitle,
                           std::string& sfForename, std::string& sfSurname, std::string& sfDOB, std::string& sfGender,
                           std::string& sfEmail, std::string& sfTelSTD, std::string& sfTelNo, std::string& sfTelExt,
                           std::string& sfFaxSTD, std::string& sfFaxNo, std::string& sfFaxExt, std::string& sfNINumber,
                           int32_t& sfEmailType, int32_t& sfTelephoneType, int32_t& sfFaxType,
                           std::string& sfEmailTypeList, std::string& sfTelephoneTypeList, std::string& sfFaxTypeList,
                           std::string& connectionString, std::string& sfSalutation, std::string& sfHonours,
                           int16_t& detailsbitwise1, int16_t& emptybitwise1, Variant& oFormValidatorPassed);
  // IsMain is text, while IsNew and mainTurnOffTickBoxOption are bools. The validator comes last,
  // as in the other builders that take one.
  Variant BuildTelephone(int32_t& TelephoneRef, bool& IsNew, int32_t& AddType, std::string& IsMain,
                         std::string& sfEmailTypeList, std::string& connectionString,
                         std::string& HTMLNameDifferentiator, bool& mainTurnOffTickBoxOption,
                         Variant& oFormValidatorPassed);
  // Returns a std::string where the other builders return a Variant, so code that handles their
  // results alike must convert this one. Main and Readonly are bools here; BuildUser takes its
  // Readonly as text.
  std::string BuildEmail(std::string& sfEmail, bool& Main, bool& Readonly, int32_t& sfEmailType,
                         std::string& sfEmailTypeList, bool& NoMain, bool& sfContainsBoolean,
                         std::string& sfContainsLookupType, std::string& connectionString,
                         Variant& oFormValidatorPassed);

  // Returns the one table that all address objects share. It is built on the first call and stays
  // in place afterwards, so callers may keep the reference.
  const ClassInfo& Class() const override;
};

// Members of `address` defined outside address.cpp join its dispatch table through a group:
//   static const AddressMemberGroup kGroup([](ClassBuilder<address>& b) { b.Method(...); });
// The groups add their members when the table is first built, after static initialisation.
struct AddressMemberGroup {
  using AddFn = void (*)(ClassBuilder<address>&);
  // Adds the function to a list as its whole effect; the group object itself keeps nothing. AddFn
  // is a plain function pointer, so the lambda given to it must not capture. Define groups at
  // namespace scope, so that they are constructed before the first call of Class.
  explicit AddressMemberGroup(AddFn add);
};

}  // namespace quillon
