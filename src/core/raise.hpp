// Private header: the one way the library makes its errors. Every error carries a source:
// "quillon.<class>" for a class, "quillon.<class>.<member>" for a call checked by dispatch,
// "quillon.<area>" for an inner layer ("quillon.db.sqlite", ...) and kLibrarySource for the
// value conversions and text helpers, which belong to no class.
#pragma once

#include <quillon/quillon.hpp>

#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kLibrarySource = "quillon";

// An error of `number` (from err::); an empty description takes the usual text for it.
[[nodiscard]] Error MakeError(int32_t number, std::string description, std::string_view source);
[[noreturn]] void Raise(int32_t number, std::string description, std::string_view source);
[[noreturn]] inline void Raise(int32_t number, std::string_view source) { Raise(number, {}, source); }

// Inside a catch block: rethrows the exception being handled as an Error. An Error passes
// unchanged, std::bad_alloc becomes err::kOutOfMemory and any other standard exception
// err::kInternal with its text; anything else propagates as it is.
[[noreturn]] void RethrowAsError(std::string_view source);

}  // namespace quillon
