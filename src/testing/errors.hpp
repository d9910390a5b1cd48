// Test helper: what quillon::Error a call raises.
#pragma once

#include <quillon/quillon.hpp>

#include <functional>

namespace quillon::testing {

// The error `f` raised, or an error numbered 0 when it raised none.
inline Error CaughtError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  return Error(0, "no error");
}

// The number of the error `f` raised; 0 when it raised none.
inline int ErrorNumber(const std::function<void()>& f) { return CaughtError(f).number(); }

}  // namespace quillon::testing
