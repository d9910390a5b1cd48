// Private header: releasing objects held inside other objects without deep recursion.
//
// An object that holds Variants may hold other objects, which may hold further ones: a chain
// of 100,000 nested dictionaries released by ordinary destructors recurses once per link and
// overflows the stack. A container's destructor hands the objects it holds to
// ReleaseObjects instead: the outermost call on a thread releases them one by one in a loop,
// and calls made while that loop runs (from the destructors of the objects it releases) only
// queue theirs, so the stack stays flat however deep the nesting.
#pragma once

#include <quillon/quillon.hpp>

#include <memory>
#include <vector>

namespace quillon {

// Takes the object out of every Variant of [first, last) that holds one (leaving Empty) and
// releases those objects as described above. Never throws.
void ReleaseObjects(std::vector<std::shared_ptr<Object>> objects) noexcept;

template <class It, class ValueOf>
void ReleaseHeldObjects(It first, It last, ValueOf valueOf) noexcept {
  std::vector<std::shared_ptr<Object>> held;
  for (; first != last; ++first) {
    Variant& v = valueOf(*first);
    if (v.type() == VarType::Object) {
      try {
        held.push_back(v.ToObject());
      } catch (...) {
        continue;  // out of memory: this one is released by its Variant, recursively
      }
      v = Variant();
    }
  }
  ReleaseObjects(std::move(held));
}

}  // namespace quillon
