/*
 * Walks a fixed list of items for a page and decides whether a collection index is a position or a
 * key. KeyedCollection::Find calls CollectionPosition first, then looks up the key or checks the
 * position against the item count. The remaining helpers only build the messages for failed
 * lookups and repeated keys, and leave by raising.
 */
#include "core/keyed_collection.hpp"

#include <cmath>

namespace quillon {

bool Enumerator::MoveNext() {
  // next_ stops at size + 1, so calls past the end keep returning False. With two items the calls
  // give True, True, False, and next_ stays at 3 until Reset.
  if (next_ > items_.size()) return false;
  ++next_;
  return next_ <= items_.size();
}

Variant Enumerator::Current() const {
  if (next_ == 0 || next_ > items_.size())
    Raise(err::kInvalidCall,
          "Invalid procedure call or argument: the enumerator is not on an item (call MoveNext first)",
          "quillon.Enumerator");
  return items_[next_ - 1];
}

const ClassInfo& Enumerator::Class() const {
  // Built on the first call and shared by all enumerators afterwards.
  static const ClassInfo info = ClassBuilder<Enumerator>("Enumerator")
                                    .Method("MoveNext", &Enumerator::MoveNext)
                                    .Doc("Steps to the next item; False when there is none.")
                                    .Method("Current", &Enumerator::Current)
                                    .Doc("The item MoveNext stepped to.")
                                    .Method("Reset", &Enumerator::Reset)
                                    .Doc("Starts the walk again before the first item.")
                                    .Build();
  return info;
}

namespace detail {

std::optional<int64_t> CollectionPosition(const Variant& index, std::string_view source) {
  switch (index.type()) {
    case VarType::String:
      return std::nullopt;
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: {
      // Rounded as the platform rounds a position (half to even); far out of range reads as 0.
      double d = std::nearbyint(index.ToDouble());
      // Written as a negated range test so that NaN, which fails every comparison, also yields 0.
      // Find accepts positions from 1, so 0 ends as an out-of-range error; 2.5 has already become
      // 2 and 3.5 become 4.
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) return 0;
      return static_cast<int64_t>(d);
    }
    default:
      Raise(err::kInvalidCall, "Invalid procedure call or argument: a collection index must be a position or a key",
            source);
  }
}

void MissingKey(std::string_view key, std::string_view source) {
  Raise(err::kInvalidCall, "Invalid procedure call or argument: no item has the key '" + std::string(key) + "'",
        source);
}

// The position shown is the converted one, so an index of 1e12 is reported as position 0.
void PositionOutOfRange(int64_t position, size_t count, std::string_view source) {
  Raise(err::kSubscript,
        "Subscript out of range: position " + std::to_string(position) + " of a collection of " +
            std::to_string(count) + (count == 1 ? " item" : " items"),
        source);
}

// Add calls this before storing anything, so the collection is unchanged; the message shows the
// key as the caller spelled it, not its folded form.
void DuplicateKey(std::string_view key, std::string_view source) {
  Raise(err::kDuplicateKey,
        "This key is already associated with an element of this collection: '" + std::string(key) + "'", source);
}

}  // namespace detail
}  // namespace quillon
