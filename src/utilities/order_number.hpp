// Private header: the public class `orderNumber` (quillon.orderNumber).
//
// GetOrderId returns five random upper-case hexadecimal digits (from a temporary-file name,
// platform/temp_name.hpp) followed by the current local date and time in the regional
// general date format with blanks, "/" and ":" removed: "4F0A2" + "22122026175301" with the
// default settings. It keeps no state and traps nothing; identifiers are not guaranteed
// unique (two calls in one second differ only in their random digits).
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class orderNumber : public Object {
 public:
  std::string GetOrderId();

  const ClassInfo& Class() const override;
};

}  // namespace quillon
