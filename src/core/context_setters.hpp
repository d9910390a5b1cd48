// Private header: the context setters shared by address and MailMerge. Each copies its
// argument into the calling thread's ThreadContext and cannot fail.
#pragma once

#include <string>

#include "core/thread_context.hpp"

namespace quillon {

struct ContextSetters {
  void SysDebug(bool& bDebug) { ThreadContext::Current().SysDebug = bDebug; }
  void OnErrorOnly(bool& bErrOnly) { ThreadContext::Current().OnErrorOnly = bErrOnly; }
  void RemoteHostIP(std::string& IPAddress) { ThreadContext::Current().RemoteHostIP = IPAddress; }
  void Connection(std::string& connectionString) { ThreadContext::Current().ConnectionString = connectionString; }
  void TextID(int32_t& TxtID) { ThreadContext::Current().TextID = TxtID; }
};

}  // namespace quillon
