#include "core/thread_context.hpp"

namespace quillon {

ThreadContext& ThreadContext::Current() {
  // A plain pointer needs no initialisation guard, so the common call is one TLS read. No
  // initial-exec model: it would mark all of libquillon.so's thread-locals static TLS, which a
  // library opened with dlopen (ctypes, other scripting hosts) cannot get; linked into a
  // program, the linker turns the access into the direct one anyway.
  static thread_local ThreadContext* current = nullptr;
  if (current) [[likely]]
    return *current;
  static thread_local ThreadContext context;
  current = &context;
  return context;
}

void ThreadContext::UseConnectionString(const std::string& connectionString) {
  if (!connectionString.empty()) Current().ConnectionString = connectionString;
}

void ThreadContext::Reset() noexcept {
  // The old values are released after the record holds its initial ones, so that a
  // destructor that reads the context sees the reset record.
  ThreadContext old = std::move(Current());
  Current() = ThreadContext{};
}

RequestScope::RequestScope() { ThreadContext::Reset(); }

RequestScope::~RequestScope() { ThreadContext::Reset(); }

void RequestScope::ResetThreadContext() noexcept { ThreadContext::Reset(); }

}  // namespace quillon
