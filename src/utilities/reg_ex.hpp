// Private header: the public class `RegEx` (quillon.RegEx), a regular-expression test.
//
// TestRegExp answers "1" when sPattern (ECMAScript grammar, letter case ignored, not
// anchored) matches anywhere in sCheckMe, "0" otherwise. It traps nothing: an invalid pattern
// fails with error 5 ("Syntax error in regular expression: ..."), and so does a pattern too
// costly to evaluate (see platform/regex.hpp). Compiled patterns are cached per thread.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class RegEx : public Object {
 public:
  Variant TestRegExp(std::string& sPattern, std::string& sCheckMe);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
