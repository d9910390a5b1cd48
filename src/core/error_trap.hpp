// Private header: the error convention of the classes that trap failures (address, MailMerge).
//
// Whether an operation traps is decided once, when it starts, by the thread's SysDebug
// switch. A trapped failure stops the operation at that point, lets it record its texts
// (LastError, LastSql), and the operation returns what its result held at that moment.
// Untrapped, the failure reaches the caller unchanged.
//
//   ErrorTrap trap;
//   int32_t result = 0;
//   trap.Run([&] { ... result = ...; },
//            [&](const Error& e) { LastError = ErrorTrap::NumberDescription(e); });
//   return result;
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/raise.hpp"
#include "core/thread_context.hpp"

namespace quillon {

class ErrorTrap {
 public:
  ErrorTrap() : trapping_(ThreadContext::Current().SysDebug) {}

  bool trapping() const { return trapping_; }
  // True while SysDebug was on at the start and OnErrorOnly is off: success traces are wanted.
  bool traceSuccess() const { return trapping_ && !ThreadContext::Current().OnErrorOnly; }

  // Runs `body`. Returns true when it completed; false when a failure was trapped (after
  // `onError` ran with it). Untrapped failures propagate; other exceptions become Error.
  template <class Body, class OnError>
  bool Run(Body&& body, OnError&& onError) const {
    try {
      try {
        body();
        return true;
      } catch (...) {
        RethrowAsError(kLibrarySource);
      }
    } catch (const Error& e) {
      if (!trapping_) throw;
      onError(e);
      return false;
    }
  }

  // "number: description", the usual LastError text.
  static std::string NumberDescription(const Error& e) { return std::to_string(e.number()) + ": " + e.description(); }

 private:
  bool trapping_;
};

}  // namespace quillon
