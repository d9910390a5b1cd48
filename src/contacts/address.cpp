// The dispatch table of `address`, in interface order.
#include "contacts/address.hpp"

#include "core/thread_context.hpp"

namespace quillon {

void address::appDictShowText(std::shared_ptr<Object>& dictObjDictShowText) {
  ThreadContext::Current().DictShowText = dictObjDictShowText;
}

void address::appDictWebConfig(std::shared_ptr<Object>& dictDictWebConfig) {
  ThreadContext::Current().DictWebConfig = dictDictWebConfig;
}

const ClassInfo& address::Class() const {
  static const ClassInfo info = ClassBuilder<address>("address")
                                    .Field("LastSql", &address::LastSql)
                                    .Field("LastError", &address::LastError)
                                    .Method("SysDebug", &address::SysDebug, "bDebug")
                                    .Method("OnErrorOnly", &address::OnErrorOnly, "bErrOnly")
                                    .Method("RemoteHostIP", &address::RemoteHostIP, "IPAddress")
                                    .Method("Connection", &address::Connection, "connectionString")
                                    .Method("TextID", &address::TextID, "TxtID")
                                    .Method("appDictShowText", &address::appDictShowText, "dictObjDictShowText")
                                    .Method("appDictWebConfig", &address::appDictWebConfig, "dictDictWebConfig")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.address", address);

}  // namespace quillon
