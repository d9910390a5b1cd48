/*
 * Doubles single quotes for text placed in SQL literals and turns doubled ones back for display,
 * each by one call to a library text function, and registers the class under its public name.
 */
#include "utilities/helper.hpp"

#include "data/data_helpers.hpp"
#include "core/text.hpp"

namespace quillon {

std::string Helper::returnSQLFriendlyString(const std::string& theString) { return SqlQuote(theString); }

std::string Helper::returnDisplayFriendlyStringFromSQL(const std::string& theString) {
  // A single quote on its own stays as it is: "a'b" is unchanged, and "'''" becomes "''".
  return text::Replace(theString, "''", "'");
}

const ClassInfo& Helper::Class() const {
  static const ClassInfo info =
      ClassBuilder<Helper>("Helper")
          .Method("returnSQLFriendlyString", &Helper::returnSQLFriendlyString, "theString")
          .Doc("Doubles every single quote, for a text inside an SQL literal.")
          .Method("returnDisplayFriendlyStringFromSQL", &Helper::returnDisplayFriendlyStringFromSQL, "theString")
          .Doc("Turns doubled single quotes back into single ones.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.Helper", Helper);

}  // namespace quillon
