// Private header: the public class `cccheck` (quillon.cccheck), the payment-card number check.
//
// fCheckCC answers "True" or the failed checks joined by ";" (card type, length, check digit,
// unknown type, expiry). It keeps no state, reads no database and traps nothing: a
// non-numeric expiry year or month fails with 13, one outside the 16-bit range with 6. The
// expiry is compared with today's local date of regional::Today().
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class cccheck : public Object {
 public:
  // ccnumber and cctype are passed by value through dispatch; Exp_Month and Exp_Year by
  // reference (read, never changed).
  std::string fCheckCC(const std::string& ccnumber, const std::string& cctype, std::string& Exp_Month,
                       std::string& Exp_Year);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
