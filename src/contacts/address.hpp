// Private header: the public class `address` (quillon.address).
//
// One class whose members live in several folders: the frame (this file and address.cpp),
// the data operations and name formatting (contacts/), the form builders (forms/). Its object
// state is defined here once: LastSql, LastError and the one-time script flag of the address
// form. Operations that trap failures follow ErrorTrap (core/error_trap.hpp).
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/context_setters.hpp"
#include "core/dispatch.hpp"

namespace quillon {

class address : public Object {
 public:
  // Public data fields.
  std::string LastSql;
  std::string LastError;

  // Context setters.
  void SysDebug(bool& bDebug) { ContextSetters{}.SysDebug(bDebug); }
  void OnErrorOnly(bool& bErrOnly) { ContextSetters{}.OnErrorOnly(bErrOnly); }
  void RemoteHostIP(std::string& IPAddress) { ContextSetters{}.RemoteHostIP(IPAddress); }
  void Connection(std::string& connectionString) { ContextSetters{}.Connection(connectionString); }
  void TextID(int32_t& TxtID) { ContextSetters{}.TextID(TxtID); }
  void appDictShowText(std::shared_ptr<Object>& dictObjDictShowText);
  void appDictWebConfig(std::shared_ptr<Object>& dictDictWebConfig);

  // Names and display formatting, individuals, organisations, contacts, telephone numbers
  // (contacts/).

  // Locations: insert, link, update, ownership, invalidation, amendment (contacts/).

  // Form builders (forms/).

  const ClassInfo& Class() const override;

 protected:
  // Whether the address form's one-time script include is still to be written.
  bool scriptIncludePending_ = true;
};

// Members of `address` defined outside address.cpp join its dispatch table through a group:
//   static const AddressMemberGroup kGroup([](ClassBuilder<address>& b) { b.Method(...); });
// The groups add their members when the table is first built, after static initialisation.
struct AddressMemberGroup {
  using AddFn = void (*)(ClassBuilder<address>&);
  explicit AddressMemberGroup(AddFn add);
};

}  // namespace quillon
