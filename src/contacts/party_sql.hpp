// Private header: what the party and telephone operations of `address` share besides the
// statement builder (data/statement.hpp).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>

namespace quillon::party_sql {

inline constexpr const char* kSource = "quillon.address";

// An identity as the helpers return it (a number, or false/null when nothing was stored) as a
// reference; 0 when nothing was stored.
int32_t IdentityOf(const Variant& identity);

}  // namespace quillon::party_sql
