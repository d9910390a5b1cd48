// Identities of the party and telephone inserts.
#include "contacts/party_sql.hpp"

namespace quillon::party_sql {

int32_t IdentityOf(const Variant& identity) {
  switch (identity.type()) {
    case VarType::Boolean:
    case VarType::Null:
    case VarType::Empty:
      return 0;
    default:
      return identity.ToLong();
  }
}

}  // namespace quillon::party_sql
