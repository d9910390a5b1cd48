#include "core/thread_context.hpp"

namespace quillon {

ThreadContext& ThreadContext::Current() {
  static thread_local ThreadContext context;
  return context;
}

void ThreadContext::UseConnectionString(const std::string& connectionString) {
  if (!connectionString.empty()) Current().ConnectionString = connectionString;
}

}  // namespace quillon
