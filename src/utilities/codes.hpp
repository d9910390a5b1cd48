// Private header: the public class `Codes` (quillon.Codes), a code that changes every week.
//
// GetCodes derives a number from today's year and week number (weeks start on Sunday, week 1
// holds 1 January), takes four two-digit groups from fixed places of its decimal text and
// turns each into a printable character with modCode. modCode adds 33 to a number from 0 to
// 187 and takes 94 off a result above 126, writes the shifted number back into `code` and
// returns its character ("!" to "~"). Another number fails with error 5; a value that is no
// number with 13. Nothing is stored; today's date comes from regional::Today().
#pragma once

#include <quillon/quillon.hpp>

#include "core/dispatch.hpp"

namespace quillon {

class Codes : public Object {
 public:
  Variant GetCodes();
  Variant modCode(Variant& code);

  // Week number of `day` within its year: weeks start on Sunday, week 1 holds 1 January.
  static int WeekOfYear(Date day);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
