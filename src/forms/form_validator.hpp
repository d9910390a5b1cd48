// Private header: the public class `FormValidator` (quillon.FormValidator).
//
// Protects the fixed fields of a member-area form against tampering, in two requests. The
// rendering page registers each read-only or hidden field as a (name, expected value) pair
// (Readonly, Hidden, Control, ReadOnlyForHidden, and the form builders of `address`), writes
// FormGuid() into the form and calls Commit, which stores the form's GUID, security level and
// pairs in FormValidator / FormValidatorData, all or none. The posting page creates a new
// validator, hands it the page's scripting context (OnStartPage), sets the same security
// level and calls IsValid, which compares every stored pair with the posted field.
//
// Contract
//  * An object belongs to the thread that created it; it takes no lock. The connection
//    string is the calling thread's (ThreadContext).
//  * A tampered post is never an exception: IsValid answers false and puts the reason into
//    its argument. Calls fail (quillon::Error) on a missing Request, a database failure, a
//    32768th pair (6), a Securita that is no number (13), a tag without the attribute asked
//    for (5).
//  * Every value written into the page is HTML-encoded; the registered values are the raw
//    texts, which the browser posts back.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/dispatch.hpp"

namespace quillon {

class FormValidator : public Object {
 public:
  // Public data fields.
  std::string sFormGuid;           // the form's identity; IsValid overwrites it with the posted one
  bool bAcceptNoSecurita = false;  // lets IsValid check forms of security level 0

  FormValidator();

  // Keeps the host's scripting context and its Request object (which answers Form(name)).
  void OnStartPage(std::shared_ptr<Object>& PassedScriptingContext);
  // Starts a new form: no pairs, a new GUID, bAcceptNoSecurita false; the level stays.
  void Class_Initialize();
  // The thread's connection string := the text of the argument, also when empty.
  void Connection(const Variant& sConnectionString);
  // The security level := the argument as a 32-bit integer; a value that is no number fails
  // with error 13 and leaves the level unchanged.
  void Securita(const Variant& iSecuritaLocal);
  // <input type="hidden" name="FormGuid" value="..."/> with sFormGuid HTML-encoded.
  std::string FormGuid();
  // Registers (first 255 characters of sName, first 8000 of sValue) when bReadonlyQuery.
  void Readonly(const std::string& sName, const std::string& sValue, bool bReadonlyQuery = true);
  // Removes the first pair equal to (sName, sValue), if any.
  void Remove(const std::string& sName, const std::string& sValue);
  // Registers (sName, sValue) and returns the hidden input carrying the encoded value.
  std::string Hidden(const std::string& sName, const std::string& sId, const std::string& sValue);
  // What Hidden does, the input appended to `out`.
  void AppendHidden(std::string& out, std::string_view sName, std::string_view sId, const std::string& sValue);
  // A text field, text area, radio button or check box; read-only ones register what the
  // server expects back (see form_validator.cpp).
  std::string Control(const std::string& sType, const std::string& sName, const std::string& sId,
                      const std::string& sStyle, const Variant& sValue, bool bReadonlyQuery, bool bChecked = false,
                      const std::string& sAdditional = {});
  // Registers the name and value attributes of a tag the page rendered itself.
  void ReadOnlyForHidden(const std::string& sControl);
  // Stores the form and its pairs in one transaction.
  void Commit();
  // Checks the post against the stored form; false puts the reason into sName. A non-empty
  // sName on entry restricts the check to that field.
  bool IsValid(Variant& sName);
  // Deletes stored forms two or more calendar days old.
  void ClearData();

  // C++ access for tests and pages: the registered pairs in order, the security level.
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }
  int32_t SecurityLevel() const { return level_; }

  const ClassInfo& Class() const override;

 private:
  // The posted text of a field: the Request's Form(name) as text, "" when absent.
  std::string Posted(const std::string& name);
  void Register(std::string_view name, std::string_view value);

  std::vector<std::pair<std::string, std::string>> pairs_;
  // Companion names ("<name>_radio", "<name>_checkbox") of the read-only boxes rendered, and
  // those of them that hold only the empty pair of unticked boxes, which a ticked box of the
  // name replaces.
  std::unordered_set<std::string> companions_, placeholders_;
  int32_t level_ = 0;
  std::shared_ptr<Object> context_;
  std::shared_ptr<Object> request_;
};

// The value of attribute `name` in the tag text `tag`, quoted with apostrophes (a \' inside
// does not end it). Fails with error 5 when the attribute or its closing apostrophe is missing.
std::string GetTagAttribute(std::string_view tag, std::string_view name);

// Whether `text` contains the GUID pattern (upper-case hex digits or commas, 8-4-4-4-12)
// anywhere; surrounding characters are not rejected.
bool IsFormGuidText(std::string_view text);

}  // namespace quillon
