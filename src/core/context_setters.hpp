// Private header: the context setters shared by address and MailMerge. Each copies its
// argument into the calling thread's ThreadContext and cannot fail. A class derives from
// ContextSetters and adds them to its dispatch table with .With(AddContextSetters<C>).
#pragma once

#include <string>
#include <type_traits>

#include "core/dispatch.hpp"
#include "core/thread_context.hpp"

namespace quillon {

struct ContextSetters {
  void SysDebug(bool& bDebug) { ThreadContext::Current().SysDebug = bDebug; }
  void OnErrorOnly(bool& bErrOnly) { ThreadContext::Current().OnErrorOnly = bErrOnly; }
  void RemoteHostIP(std::string& IPAddress) { ThreadContext::Current().RemoteHostIP = IPAddress; }
  void Connection(std::string& connectionString) { ThreadContext::Current().ConnectionString = connectionString; }
  void TextID(int32_t& TxtID) { ThreadContext::Current().TextID = TxtID; }
};

template <class C>
requires std::is_base_of_v<ContextSetters, C>
void AddContextSetters(ClassBuilder<C>& b) {
  b.Method("SysDebug", &ContextSetters::SysDebug, "bDebug")
      .Method("OnErrorOnly", &ContextSetters::OnErrorOnly, "bErrOnly")
      .Method("RemoteHostIP", &ContextSetters::RemoteHostIP, "IPAddress")
      .Method("Connection", &ContextSetters::Connection, "connectionString")
      .Method("TextID", &ContextSetters::TextID, "TxtID");
}

}  // namespace quillon
