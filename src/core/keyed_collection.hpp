// Private header: the keyed collection the report classes keep their children in, and the
// enumerator object through which a page walks one.
//
// KeyedCollection<T> holds items in the order they were added, each under a text key that is
// compared without regard to letter case (ASCII and Latin-1 letters, text::LCase). An item is
// found by a position from 1 (a number of any kind) or by its key (a text). A key that is not
// present fails with error 5, a position outside 1 to Count with error 9, a second Add of a
// key with error 457; any other kind of index (Empty, Null, a date, an object) with error 5.
// The collection belongs to the object that owns it and to that object's thread.
//
// Enumerator is the object a collection's NewEnum hands out through dispatch: MoveNext steps to
// the next item and says whether there is one, Current is the item stepped to, Reset starts
// again. It walks the items as they were when it was made, so changing the collection while
// a page walks it changes nothing of the walk.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dispatch.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"

namespace quillon {

class Enumerator : public Object {
 public:
  explicit Enumerator(std::vector<Variant> items) : items_(std::move(items)) {}
  Enumerator() = default;

  bool MoveNext();
  // The item MoveNext stepped to; error 5 before the first MoveNext and after the last item.
  Variant Current() const;
  void Reset() { next_ = 0; }

  const ClassInfo& Class() const override;

 private:
  std::vector<Variant> items_;
  size_t next_ = 0;  // one past the current item
};

namespace detail {
// The position an index names, nothing when it is a key; raises 5 for an index of no usable kind.
std::optional<int64_t> CollectionPosition(const Variant& index, std::string_view source);
[[noreturn]] void MissingKey(std::string_view key, std::string_view source);
[[noreturn]] void PositionOutOfRange(int64_t position, size_t count, std::string_view source);
[[noreturn]] void DuplicateKey(std::string_view key, std::string_view source);
}  // namespace detail

template <class T>
class KeyedCollection {
 public:
  using Item = std::shared_ptr<T>;

  // `source` names the owning class in the errors ("quillon.Report").
  explicit KeyedCollection(std::string_view source) : source_(source) {}

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool empty() const { return items_.empty(); }

  // Adds at the end; error 457 when the key (in any letter case) is present.
  void Add(std::string_view key, Item item) {
    std::string folded = text::LCase(key);
    if (positions_.contains(folded)) detail::DuplicateKey(key, source_);
    positions_.emplace(std::move(folded), items_.size());
    items_.emplace_back(std::string(key), std::move(item));
  }

  // Whether the key is present (letter case ignored).
  bool Contains(std::string_view key) const { return positions_.contains(text::LCase(key)); }

  const Item& At(const Variant& index) const { return items_[Find(index)].second; }

  void Remove(const Variant& index) {
    size_t at = Find(index);
    positions_.erase(text::LCase(items_[at].first));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [key, position] : positions_)
      if (position > at) --position;
  }

  void Clear() {
    items_.clear();
    positions_.clear();
  }

  // The items for NewEnum, in order.
  std::shared_ptr<Enumerator> NewEnum() const {
    std::vector<Variant> all;
    all.reserve(items_.size());
    for (const auto& entry : items_) all.emplace_back(entry.second);
    return std::make_shared<Enumerator>(std::move(all));
  }

  // A C++ range over the items in order.
  class const_iterator {
   public:
    using Base = typename std::vector<std::pair<std::string, Item>>::const_iterator;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    explicit const_iterator(Base it) : it_(it) {}
    const Item& operator*() const { return it_->second; }
    const Item* operator->() const { return &it_->second; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++it_;
      return old;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    Base it_;
  };
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

 private:
  // The 0-based place of the item an index names.
  size_t Find(const Variant& index) const {
    std::optional<int64_t> position = detail::CollectionPosition(index, source_);
    if (!position) {
      const std::string& key = index.AsString();
      auto it = positions_.find(text::LCase(key));
      if (it == positions_.end()) detail::MissingKey(key, source_);
      return it->second;
    }
    if (*position < 1 || *position > static_cast<int64_t>(items_.size()))
      detail::PositionOutOfRange(*position, items_.size(), source_);
    return static_cast<size_t>(*position - 1);
  }

  std::string_view source_;
  std::vector<std::pair<std::string, Item>> items_;
  std::unordered_map<std::string, size_t> positions_;  // folded key -> place in items_
};

}  // namespace quillon
