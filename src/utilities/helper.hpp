// Private header: the public class `Helper` (quillon.Helper), apostrophe doubling for SQL
// text values and its inverse for display. Stateless; cannot fail. Other classes may create
// and call it directly.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class Helper : public Object {
 public:
  // Every "'" becomes "''".
  std::string returnSQLFriendlyString(const std::string& theString);
  // Every "''" becomes "'", left to right without overlap ("''''" gives "''").
  std::string returnDisplayFriendlyStringFromSQL(const std::string& theString);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
