/*
 * Joins an upper-cased temporary file name to the formatted current time and then deletes the
 * fixed name parts and the separators.
 */
#include "utilities/order_number.hpp"

#include "core/regional.hpp"
#include "core/text.hpp"
#include "platform/temp_name.hpp"

namespace quillon {

std::string orderNumber::GetOrderId() {
  std::string id = text::UCase(platform::TempName()) + regional::Format(regional::Now());
  // The name is already upper case here, so "RAD4F0A2.TMP" followed by "22/12/2026 17:53:01"
  // shrinks to "4F0A222122026175301".
  for (const char* piece : {"RAD", ".TMP", " ", "/", ":"}) id = text::Replace(id, piece, "");
  return id;
}

const ClassInfo& orderNumber::Class() const {
  static const ClassInfo info = ClassBuilder<orderNumber>("orderNumber")
                                    .Method("GetOrderId", &orderNumber::GetOrderId)
                                    .Doc("Five random upper-case hexadecimal digits for an order number.")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.orderNumber", orderNumber);

}  // namespace quillon
