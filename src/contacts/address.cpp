// The dispatch table of `address`, in interface order.
#include "contacts/address.hpp"

#include <vector>

#include "core/thread_context.hpp"

namespace quillon {

// Stores a share of the dictionary in the context of the calling thread. It outlives this object,
// and other threads do not see it.
void address::appDictShowText(std::shared_ptr<Object>& dictObjDictShowText) {
  ThreadContext::Current().DictShowText = dictObjDictShowText;
}

void address::appDictWebConfig(std::shared_ptr<Object>& dictDictWebConfig) {
  ThreadContext::Current().DictWebConfig = dictDictWebConfig;
}

namespace {
// A static inside a function exists from its first use, so groups in other source files can
// register whatever the order of static initialisation.
std::vector<AddressMemberGroup::AddFn>& Groups() {
  static std::vector<AddressMemberGroup::AddFn> groups;
  return groups;
}
}  // namespace

AddressMemberGroup::AddressMemberGroup(AddFn add) { Groups().push_back(add); }

const ClassInfo& address::Class() const {
  static const ClassInfo info = [] {
    ClassBuilder<address> b("address");
    b.Field("LastSql", &address::LastSql)
        .Doc("The SQL of the last statement an operation ran.")
        .Field("LastError", &address::LastError)
        .Doc("The reason of the last failure recorded while SysDebug is on.")
        .With(AddContextSetters<address>)
        .Method("appDictShowText", &address::appDictShowText, "dictObjDictShowText")
        .Doc("Hands over the application's DictShowText dictionary (the labels).")
        .Method("appDictWebConfig", &address::appDictWebConfig, "dictDictWebConfig")
        .Doc("Hands over the application's DictWebConfig dictionary (the settings).");
    // Runs once, when the table is first asked for. A group constructed later is never added, and
    // the order among groups is that of their construction.
    for (auto add : Groups()) add(b);
    return b.Build();
  }();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.address", address);

}  // namespace quillon
