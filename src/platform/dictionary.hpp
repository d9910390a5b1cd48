// Private header: the two dictionary components quillon is handed or uses.
//
// CaprockDictionary ("CaprockDCT.Dictionary") — the application's label and setting caches.
//   The application builds one of each, fills it (Add, or LoadShowText / LoadWebConfig from
//   the database) and hands it to the objects of every request thread, which only read it.
//   Thread safety: every member may be called from any thread at any time. The entries are
//   an immutable snapshot that writers copy before changing while a reader still holds it
//   (copy on write), so a refill while pages read it is safe (readers see the old or the new
//   contents, never a mix, when the refill is one LoadShowText, LoadWebConfig or Replace
//   call). Each reading thread keeps the snapshot it last used (in its ThreadContext) and
//   takes the lock only when the dictionary changed since. Keys are compared exactly.
//
// ScriptingDictionary ("Scripting.Dictionary") — the host runtime's key-value list used by
//   the mail-merge and duplicate-search classes: keys compared exactly, entries kept in the
//   order added, Add of a key already present fails with error 457. Like every other object
//   it belongs to the thread that created it and takes no lock.
//
// Neither returns arrays (Variant has none): Keys/Items are read by position with
// KeyAt(i) / ItemAt(i), i from 0 to Count - 1; a position out of range fails with error 9.
// Item(key) of a missing key gives Empty and adds nothing. An indexed property assignment
// "d.Item(key) = v" is the method SetItem(key, v), which adds or replaces.
#pragma once

#include <quillon/quillon.hpp>

#include "core/thread_context.hpp"

#include <cstdint>
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon::platform {

// Hash and equality that let std::string keys be looked up by string_view without a copy.
// The keys are short labels and setting names looked up on every form row, so the hash is
// inline and reads eight bytes at a time, mixing each word with a 128-bit multiplication.
struct KeyHash {
  using is_transparent = void;
  static uint64_t Mix(uint64_t a, uint64_t b) noexcept {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  }
  size_t operator()(std::string_view s) const noexcept {
    constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull;
    uint64_t h = k0 ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = Mix(h ^ w, k1);
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<size_t>(Mix(h ^ tail, k1 ^ 0x8ebc6af09c88c6e3ull));
  }
};
struct KeyEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
using VariantMap = std::unordered_map<std::string, Variant, KeyHash, KeyEqual>;

class CaprockDictionary : public Object {
 public:
  // Late-bound members.
  int32_t Count();
  bool Exists(const std::string& key);
  Variant Item(const std::string& key);
  void Add(const std::string& key, const Variant& value);  // 457 when the key is present
  void SetItem(const std::string& key, const Variant& value);
  void Remove(const std::string& key);  // 5 when the key is absent
  void RemoveAll();
  std::string KeyAt(int32_t index);
  Variant ItemAt(int32_t index);
  // Replace the contents with the rows of web_text / web_config (connection string, or the
  // thread's when empty); return the number of entries now held.
  int32_t LoadShowText(const std::string& connectionString);
  int32_t LoadWebConfig(const std::string& connectionString);

  CaprockDictionary();
  // Objects held as values are released without recursion (see core/object_release.hpp), so
  // a deep nesting of dictionaries does not overflow the stack.
  ~CaprockDictionary() override;

  // Direct C++ access, for the web-text functions: the entry of `key` or null, without a
  // lock while the dictionary is unchanged since the reading thread (whose context holds its
  // snapshots) last read it; the pointer stays valid until the thread's next Find on any
  // dictionary.
  const Variant* Find(std::string_view key, ThreadContext& reader) const {
    const uint64_t version = version_.load(std::memory_order_acquire);
    for (const DictionarySnapshot& s : reader.Snapshots) {
      if (s.id != id_) continue;
      if (s.version != version) break;
      const auto* map = static_cast<const VariantMap*>(s.entries.get());
      auto it = map->find(key);
      return it == map->end() ? nullptr : &it->second;
    }
    return FindAfterChange(key, reader);
  }
  // Identity of this dictionary and a number that changes with every change of its entries,
  // so that a reader can tell that what it derived from them still holds.
  uint64_t Id() const { return id_; }
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }
  // Replaces all entries at once (the writer lock is held only for the swap).
  void Replace(VariantMap entries);

  const ClassInfo& Class() const override;

 private:
  // A copy of the entry of `key` into `out`, under the lock; whether there was one.
  bool Lookup(std::string_view key, Variant& out) const;
  size_t Size() const;
  // Find when the thread holds no current snapshot: takes one under the lock.
  const Variant* FindAfterChange(std::string_view key, ThreadContext& reader) const;
  // The entries to change, copied first when a reader still holds them; caller holds mu_.
  VariantMap& Writable();
  // The entries in position order (the hash table's), built once per version so that a walk
  // by position is linear; caller holds mu_ (shared is enough).
  const std::vector<const VariantMap::value_type*>& Ordered() const;
  void Changed() { version_.fetch_add(1, std::memory_order_release); }

  mutable std::shared_mutex mu_;
  std::shared_ptr<VariantMap> map_;
  std::atomic<uint64_t> version_{0};  // bumped after every change
  const uint64_t id_;                 // tells this dictionary's snapshots from others'
  mutable std::mutex orderMu_;        // guards the two fields below
  mutable std::vector<const VariantMap::value_type*> order_;
  mutable uint64_t orderVersion_ = UINT64_MAX;
};

class ScriptingDictionary : public Object {
 public:
  ~ScriptingDictionary() override;  // releases held objects as CaprockDictionary does
  int32_t Count();
  bool Exists(const std::string& key);
  Variant Item(const std::string& key);
  void Add(const std::string& key, const Variant& value);  // 457 when the key is present
  void SetItem(const std::string& key, const Variant& value);
  void Remove(const std::string& key);  // 5 when the key is absent
  void RemoveAll();
  std::string KeyAt(int32_t index);
  Variant ItemAt(int32_t index);

  // Entries in the order added.
  const std::vector<std::pair<std::string, Variant>>& Entries() const { return entries_; }

  const ClassInfo& Class() const override;

 private:
  std::vector<std::pair<std::string, Variant>> entries_;
  std::unordered_map<std::string, size_t, KeyHash, KeyEqual> index_;  // key -> position
};

}  // namespace quillon::platform
