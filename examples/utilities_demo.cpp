// Creates quillon's utility objects by name, as a page does, and prints what they answer.
#include <quillon/quillon.hpp>

#include <iostream>

using quillon::CallKind;
using quillon::Variant;

namespace {

Variant Call(const std::string& progId, const std::string& member, std::vector<Variant> args) {
  auto obj = quillon::CreateObject(progId);
  return obj->Invoke(member, CallKind::Method, args);
}

void Show(const std::string& progId, const std::string& member, std::vector<Variant> args) {
  try {
    Variant r = Call(progId, member, args);
    std::cout << progId << "." << member << " -> " << (r.IsNull() ? std::string("Null") : r.ToString()) << "\n";
  } catch (const quillon::Error& e) {
    std::cout << progId << "." << member << " failed: " << e.what() << "\n";
  }
}

}  // namespace

int main() {
  // One request: it begins and ends with the thread's initial context.
  quillon::RequestScope request;
  std::cout << "Classes: ";
  for (const auto& id : quillon::RegisteredProgIds()) std::cout << id << " ";
  std::cout << "\n";
  Show("quillon.Helper", "returnSQLFriendlyString", {Variant("O'Brien")});
  Show("quillon.Helper", "returnDisplayFriendlyStringFromSQL", {Variant("O''Brien")});
  Show("quillon.cMD5", "md5", {Variant("members")});
  Show("quillon.Encoder", "fEncrypt", {Variant("Membership 2027"), Variant("Key")});
  Show("quillon.cccheck", "fCheckCC", {Variant("4111111111111111"), Variant("V"), Variant("12"), Variant("2030")});
  Show("quillon.cccheck", "fCheckCC", {Variant("4111111111111112"), Variant("V"), Variant("12"), Variant("2030")});
  Show("quillon.RegEx", "TestRegExp", {Variant("^[A-Z]{1,2}[0-9]"), Variant("SW1A 1AA")});
  Show("quillon.RegEx", "TestRegExp", {Variant("(a+)+$"), Variant(std::string(40, 'a') + "!")});
  Show("quillon.OleDB", "fAssembleString",
       {Variant("dbserver"), Variant("web"), Variant("secret"), Variant("members"), Variant(false)});
  Show("quillon.decrypt", "fEncryptString", {Variant("secret")});  // with the cipher key of the settings
  Show("quillon.orderNumber", "GetOrderId", {});
  Show("quillon.Codes", "GetCodes", {});
  Show("quillon.cMD5", "sha1", {Variant("members")});  // not a member: error 438 names the members
  return 0;
}
