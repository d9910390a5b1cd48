// Private header: what the party and telephone operations of `address` share besides the
// statement builder (data/statement.hpp).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>

namespace quillon::party_sql {

inline constexpr const char* kSource = "quillon.address";

}  // namespace quillon::party_sql
