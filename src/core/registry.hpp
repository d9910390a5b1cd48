// Private header: a registry of entries by name, letter case ignored. Filled by static
// registrations while the library loads, read by any thread afterwards; registering and
// looking up may also overlap safely. Entries are never removed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

template <class T>
class Registry {
 public:
  // Adds `value` under `name`, replacing an entry of the same name in any letter case.
  void Add(std::string_view name, T value) {
    std::unique_lock lock(mu_);
    byKey_.insert_or_assign(Key(name), Entry{std::string(name), std::move(value)});
    version_.fetch_add(1, std::memory_order_release);
  }

  // The entry registered under `name`, or nullptr. Entries are never removed, so the pointer
  // stays valid after the lock is released; a name is registered once, during load.
  //
  // Each thread keeps the names it looked up, as written, while nothing has been added since:
  // a lookup then only reads memory the threads share (taking even a shared lock writes to
  // the lock's cache line, which every thread creating objects would contend for).
  const T* Find(std::string_view name) const {
    struct Seen {
      uint64_t version = 0;
      std::map<std::string, const T*, std::less<>> names;
    };
    thread_local std::map<uint64_t, Seen> seen;  // by registry, as its id tells it
    const uint64_t version = version_.load(std::memory_order_acquire);
    Seen& mine = seen[id_];
    if (mine.version != version) {
      mine.names.clear();
      mine.version = version;
    }
    if (auto hit = mine.names.find(name); hit != mine.names.end()) return hit->second;
    const T* found = nullptr;
    {
      std::shared_lock lock(mu_);
      auto it = byKey_.find(Key(name));
      if (it != byKey_.end()) found = &it->second.value;
    }
    if (mine.names.size() < kSeenPerThread) mine.names.emplace(std::string(name), found);
    return found;
  }

  // The names as registered, in sorted order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    {
      std::shared_lock lock(mu_);
      out.reserve(byKey_.size());
      for (const auto& [key, entry] : byKey_) out.push_back(entry.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct Entry {
    std::string name;
    T value;
  };

  static std::string Key(std::string_view name) {
    std::string k(name);
    for (char& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
  }

  static constexpr size_t kSeenPerThread = 1024;  // names a thread keeps: pages use a few dozen

  mutable std::shared_mutex mu_;
  std::map<std::string, Entry, std::less<>> byKey_;
  std::atomic<uint64_t> version_{1};  // bumped by every Add; a thread's names hold for one version
  // Tells this registry from any other, also one made later at the same address.
  const uint64_t id_ = [] {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }();
};

}  // namespace quillon
