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
      .Doc(
          "Sets the thread's SysDebug switch: on, address and MailMerge operations record failures in LastError and "
          "return.")
      .Method("OnErrorOnly", &ContextSetters::OnErrorOnly, "bErrOnly")
      .Doc("Sets the thread's OnErrorOnly switch (log only failures).")
      .Method("RemoteHostIP", &ContextSetters::RemoteHostIP, "IPAddress")
      .Doc("Sets the caller's address the thread's log lines carry.")
      .Method("Connection", &ContextSetters::Connection, "connectionString")
      .Doc("Sets the thread's connection string, used by every operation given none of its own.")
      .Method("TextID", &ContextSetters::TextID, "TxtID")
      .Doc("Sets the thread's text set (the web texts shown to the member).");
}

}  // namespace quillon
