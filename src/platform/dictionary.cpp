// The dictionary components: the application's shared caches and the scripting runtime's
// ordered key-value list.
#include "platform/dictionary.hpp"

#include <iterator>
#include <mutex>

#include "core/dispatch.hpp"
#include "core/object_release.hpp"
#include "core/thread_context.hpp"
#include "platform/web_dictionaries.hpp"

namespace quillon::platform {
namespace {

// Error sources, spelled as the names the classes are registered under at the end, so that a
// caller can tell which dictionary failed.
constexpr const char* kCaprockSource = "CaprockDCT.Dictionary";
constexpr const char* kScriptingSource = "Scripting.Dictionary";

[[noreturn]] void DuplicateKey(const std::string& key, const char* source) {
  throw Error(err::kDuplicateKey, "This key is already associated with an element of this collection: '" + key + "'",
              source);
}

[[noreturn]] void MissingKey(const std::string& key, const char* source) {
  throw Error(err::kInvalidCall, "Invalid procedure call or argument: the key '" + key + "' is not in the dictionary",
              source);
}

[[noreturn]] void BadPosition(int32_t index, size_t count, const char* source) {
  throw Error(err::kSubscript,
              "Subscript out of range: position " + std::to_string(index) + " of " + std::to_string(count) + " entries",
              source);
}

// The members both dictionaries offer.
template <class C>
void AddDictionaryMembers(ClassBuilder<C>& b) {
  // Each member pointer is taken from C itself, so a class passed here must have all of these
  // members with signatures that the builder accepts.
  b.Method("Count", &C::Count)
      .Doc("The number of entries.")
      .Method("Exists", &C::Exists, "Key")
      .Doc("True when the key is present.")
      .Method("Item", &C::Item, "Key")
      .Doc("The value of a key; Empty when absent.")
      .Method("Add", &C::Add, "Key", "Item")
      .Doc("Adds an entry; error 457 when the key is present.")
      .Method("SetItem", &C::SetItem, "Key", "Item")
      .Doc("Sets the value of a key, adding it when absent.")
      .Method("Remove", &C::Remove, "Key")
      .Doc("Removes an entry; error 5 when the key is absent.")
      .Method("RemoveAll", &C::RemoveAll)
      .Doc("Removes every entry.")
      .Method("KeyAt", &C::KeyAt, "Index")
      .Doc("The key at a position from 0 to Count - 1.")
      .Method("ItemAt", &C::ItemAt, "Index")
      .Doc("The value at a position from 0 to Count - 1.");
}

}  // namespace

// ---- CaprockDictionary ------------------------------------------------------------------

namespace {

// Ids are handed out once and not reused, so a snapshot that a destroyed dictionary left in a
// thread's context cannot pass for one of a newer dictionary. Relaxed order is enough because just
// the uniqueness of the number matters.
std::atomic<uint64_t> g_nextDictionaryId{1};

}  // namespace

CaprockDictionary::CaprockDictionary()
    : map_(std::make_shared<VariantMap>()), id_(g_nextDictionaryId.fetch_add(1, std::memory_order_relaxed)) {}

CaprockDictionary::~CaprockDictionary() {
  // Entries still held by a reader's snapshot are released with that snapshot.
  if (map_ && map_.use_count() == 1)
    ReleaseHeldObjects(map_->begin(), map_->end(), [](auto& entry) -> Variant& { return entry.second; });
}

// Readers take their reference to map_ under the shared lock, so while the caller holds mu_
// exclusively a count of 1 cannot rise and changing in place disturbs nobody. A reader that lets
// go just after the test costs one needless copy. Callers look for a duplicate or missing key
// first, so a failing call neither copies nor bumps the version.
VariantMap& CaprockDictionary::Writable() {
  // A reader holding the current entries keeps them as they are: change a copy.
  if (map_.use_count() > 1) map_ = std::make_shared<VariantMap>(*map_);
  return *map_;
}

const Variant* CaprockDictionary::FindAfterChange(std::string_view key, ThreadContext& reader) const {
  const uint64_t version = version_.load(std::memory_order_acquire);
  DictionarySnapshot* slot = nullptr;
  // Looks for this dictionary's slot again, so that a stale one is refilled and the dictionary
  // does not take up a second slot in the same thread.
  for (DictionarySnapshot& s : reader.Snapshots)
    if (s.id == id_) {
      slot = &s;
      break;
    }
  if (!slot || slot->version != version) {
    if (!slot) {
      // Without a slot of its own the dictionary takes the next one in turn, going back to 0 after
      // the last. That drops whatever snapshot was there; its dictionary takes a new one at its
      // next Find.
      slot = &reader.Snapshots[reader.NextSnapshot];
      reader.NextSnapshot = (reader.NextSnapshot + 1) % std::size(reader.Snapshots);
    }
    std::shared_lock lock(mu_);
    slot->entries = map_;
    // The version is read again under the lock, where no writer can bump it, so that it belongs to
    // the entries just taken. If it was 7 above and a writer made it 8 before the lock was
    // granted, the new entries are stored as 8; stored as 7 they would be fetched again at the
    // next Find.
    slot->version = version_.load(std::memory_order_relaxed);
    slot->id = id_;
  }
  const auto* map = static_cast<const VariantMap*>(slot->entries.get());
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

int32_t CaprockDictionary::Count() { return static_cast<int32_t>(Size()); }

size_t CaprockDictionary::Size() const {
  std::shared_lock lock(mu_);
  return map_->size();
}

bool CaprockDictionary::Exists(const std::string& key) {
  std::shared_lock lock(mu_);
  return map_->find(std::string_view(key)) != map_->end();
}

bool CaprockDictionary::Lookup(std::string_view key, Variant& out) const {
  std::shared_lock lock(mu_);
  auto it = map_->find(key);
  if (it == map_->end()) return false;
  // Copied while the lock is held, because a writer may change the entry in place when no snapshot
  // shares the map.
  out = it->second;
  return true;
}

// A miss leaves v as constructed, so an absent key and a key holding Empty look the same here;
// Exists tells them apart.
Variant CaprockDictionary::Item(const std::string& key) {
  Variant v;
  Lookup(key, v);
  return v;
}

void CaprockDictionary::Add(const std::string& key, const Variant& value) {
  std::unique_lock lock(mu_);
  if (map_->find(std::string_view(key)) != map_->end()) DuplicateKey(key, kCaprockSource);
  Writable().try_emplace(key, value);
  Changed();
}

// The version goes up even when the new value equals the old one, so each reading thread takes a
// fresh snapshot afterwards.
void CaprockDictionary::SetItem(const std::string& key, const Variant& value) {
  std::unique_lock lock(mu_);
  Writable().insert_or_assign(key, value);
  Changed();
}

void CaprockDictionary::Remove(const std::string& key) {
  std::unique_lock lock(mu_);
  if (map_->find(std::string_view(key)) == map_->end()) MissingKey(key, kCaprockSource);
  VariantMap& m = Writable();
  // The key is looked up again because Writable may have put a copy in place of the map searched
  // above, and an iterator into the old map must not be used on the new one.
  m.erase(m.find(std::string_view(key)));
  Changed();
}

void CaprockDictionary::RemoveAll() { Replace({}); }

void CaprockDictionary::Replace(VariantMap entries) {
  auto fresh = std::make_shared<VariantMap>(std::move(entries));
  std::unique_lock lock(mu_);
  map_.swap(fresh);
  Changed();
  lock.unlock();  // the old entries are freed outside the lock (or by their last reader)
}

// Walkers hold mu_ shared, so several can arrive at once; orderMu_ lets one of them build the list
// while the others wait.
const std::vector<const VariantMap::value_type*>& CaprockDictionary::Ordered() const {
  // Under mu_ the entries and the version cannot change, so a list built for this version
  // stays right until the lock is released.
  std::lock_guard guard(orderMu_);
  const uint64_t version = version_.load(std::memory_order_relaxed);
  // orderVersion_ starts at UINT64_MAX, which differs from version 0, so the first walk builds the
  // list. Walking 20000 unchanged entries then builds it once and indexes it 20000 times, where
  // stepping through the hash table from its start for each position would take quadratic time.
  if (orderVersion_ != version) {
    order_.clear();
    order_.reserve(map_->size());
    // These point into the current map. A change may free or replace entries, but it also bumps
    // the version before the writer unlocks, so an outdated list is rebuilt before it is read.
    for (const auto& entry : *map_) order_.push_back(&entry);
    orderVersion_ = version;
  }
  return order_;
}

// Positions follow the hash table's order, which is stable while the dictionary is unchanged.
std::string CaprockDictionary::KeyAt(int32_t index) {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= map_->size()) BadPosition(index, map_->size(), kCaprockSource);
  // The key is copied into the result before the lock is released. KeyAt and a following ItemAt
  // lock separately, so they match only if nothing changed the dictionary in between.
  return Ordered()[static_cast<size_t>(index)]->first;
}

Variant CaprockDictionary::ItemAt(int32_t index) {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= map_->size()) BadPosition(index, map_->size(), kCaprockSource);
  return Ordered()[static_cast<size_t>(index)]->second;
}

int32_t CaprockDictionary::LoadShowText(const std::string& connectionString) {
  // The rows are read before Replace is entered, so no lock is held during the database work, and
  // a read that throws leaves the old entries in place.
  Replace(ToVariantMap(ReadShowTextEntries(connectionString)));
  // Count locks anew, so a change made by another thread since the swap is included in the number.
  return Count();
}

int32_t CaprockDictionary::LoadWebConfig(const std::string& connectionString) {
  Replace(ToVariantMap(ReadWebConfigEntries(connectionString)));
  return Count();
}

const ClassInfo& CaprockDictionary::Class() const {
  // Built at the first call and shared by all instances; C++ makes the initialisation of a local
  // static run once even when threads race to it.
  static const ClassInfo info = ClassBuilder<CaprockDictionary>("Dictionary")
                                    .With(AddDictionaryMembers<CaprockDictionary>)
                                    .Method("LoadShowText", &CaprockDictionary::LoadShowText, Opt("connectionString"))
                                    .Doc("Replaces the entries with the rows of web_text; returns their number.")
                                    .Method("LoadWebConfig", &CaprockDictionary::LoadWebConfig, Opt("connectionString"))
                                    .Doc("Replaces the entries with the rows of web_config; returns their number.")
                                    .Build();
  return info;
}

// ---- ScriptingDictionary ----------------------------------------------------------------

ScriptingDictionary::~ScriptingDictionary() {
  ReleaseHeldObjects(entries_.begin(), entries_.end(), [](auto& entry) -> Variant& { return entry.second; });
}

int32_t ScriptingDictionary::Count() { return static_cast<int32_t>(entries_.size()); }

bool ScriptingDictionary::Exists(const std::string& key) { return index_.find(std::string_view(key)) != index_.end(); }

Variant ScriptingDictionary::Item(const std::string& key) {
  auto it = index_.find(std::string_view(key));
  return it == index_.end() ? Variant() : entries_[it->second].second;
}

void ScriptingDictionary::Add(const std::string& key, const Variant& value) {
  // The position stored is the one the entry is about to get at the end of entries_. For a
  // duplicate key try_emplace changes nothing, so both containers stay as they were.
  if (!index_.try_emplace(key, entries_.size()).second) DuplicateKey(key, kScriptingSource);
  entries_.emplace_back(key, value);
}

void ScriptingDictionary::SetItem(const std::string& key, const Variant& value) {
  // For a key already present the size passed here is ignored: the stored position stays and the
  // value is overwritten in place, so the entry keeps its rank.
  auto [it, added] = index_.try_emplace(key, entries_.size());
  if (added) {
    entries_.emplace_back(key, value);
  } else {
    entries_[it->second].second = value;
  }
}

void ScriptingDictionary::Remove(const std::string& key) {
  auto it = index_.find(std::string_view(key));
  if (it == index_.end()) MissingKey(key, kScriptingSource);
  const size_t pos = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  // Entries behind the gap have moved down by one, so their positions are written again. Removing
  // b from a, b, c leaves c at 1, and the loop changes its index from 2 to 1. The cost grows with
  // the number of entries that follow.
  for (size_t i = pos; i < entries_.size(); ++i) index_[entries_[i].first] = i;
}

void ScriptingDictionary::RemoveAll() {
  entries_.clear();
  index_.clear();
}

std::string ScriptingDictionary::KeyAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) BadPosition(index, entries_.size(), kScriptingSource);
  return entries_[static_cast<size_t>(index)].first;
}

Variant ScriptingDictionary::ItemAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) BadPosition(index, entries_.size(), kScriptingSource);
  return entries_[static_cast<size_t>(index)].second;
}

const ClassInfo& ScriptingDictionary::Class() const {
  static const ClassInfo info =
      ClassBuilder<ScriptingDictionary>("Dictionary").With(AddDictionaryMembers<ScriptingDictionary>).Build();
  return info;
}

QUILLON_REGISTER_CLASS("CaprockDCT.Dictionary", CaprockDictionary);
QUILLON_REGISTER_CLASS("Scripting.Dictionary", ScriptingDictionary);

}  // namespace quillon::platform
