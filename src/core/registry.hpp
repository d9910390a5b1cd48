// Private header: a registry of entries by name, letter case ignored. Filled by static
// registrations while the library loads, read by any thread afterwards; registering and
// looking up may also overlap safely. Entries are never removed.
#pragma once

#include <algorithm>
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
  }

  // The entry registered under `name`, or nullptr. Entries are never removed, so the pointer
  // stays valid after the lock is released; a name is registered once, during load.
  const T* Find(std::string_view name) const {
    std::shared_lock lock(mu_);
    auto it = byKey_.find(Key(name));
    return it == byKey_.end() ? nullptr : &it->second.value;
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

  mutable std::shared_mutex mu_;
  std::map<std::string, Entry, std::less<>> byKey_;
};

}  // namespace quillon
