#include "core/thread_context.hpp"

namespace quillon {

ThreadContext& ThreadContext::Current() {
  // A plain pointer needs no initialisation guard, so the common call is one TLS read.
  static thread_local ThreadContext* current __attribute__((tls_model("initial-exec"))) = nullptr;
  if (current) [[likely]]
    return *current;
  static thread_local ThreadContext context;
  current = &context;
  return context;
}

void ThreadContext::UseConnectionString(const std::string& connectionString) {
  if (!connectionString.empty()) Current().ConnectionString = connectionString;
}

}  // namespace quillon
