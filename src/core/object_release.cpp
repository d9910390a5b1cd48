#include "core/object_release.hpp"

namespace quillon {
namespace {
// The queue of the release loop running on this thread, if one is.
thread_local std::vector<std::shared_ptr<Object>>* t_pending = nullptr;
}  // namespace

void ReleaseObjects(std::vector<std::shared_ptr<Object>> objects) noexcept {
  if (objects.empty()) return;
  if (t_pending) {
    try {
      t_pending->reserve(t_pending->size() + objects.size());
    } catch (...) {
      return;  // out of memory: `objects` releases them here, recursively
    }
    for (auto& o : objects) t_pending->push_back(std::move(o));
    return;
  }
  std::vector<std::shared_ptr<Object>> pending = std::move(objects);
  t_pending = &pending;
  while (!pending.empty()) {
    std::shared_ptr<Object> last = std::move(pending.back());
    pending.pop_back();
    last.reset();  // its destructor may queue more into `pending`
  }
  t_pending = nullptr;
}

}  // namespace quillon
