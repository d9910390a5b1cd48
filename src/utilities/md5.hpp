// Private header: the public class `cMD5` (quillon.cMD5), the MD5 digest of a text.
//
// The text is taken as UTF-16 code units and each unit gives one byte, its low 8 bits
// (U+00E9 hashes as the byte 0xE9, U+0141 as 0x41); no other character-set conversion takes
// place. The digest is written as 32 lower-case hexadecimal digits. Stateless; any thread may
// call it. Cannot fail on any input (only an out-of-memory condition is raised).
#pragma once

#include <quillon/quillon.hpp>

#include <string>
#include <string_view>

#include "core/dispatch.hpp"

namespace quillon {

class cMD5 : public Object {
 public:
  // The digest of sMessage; the argument is only read.
  std::string md5(std::string& sMessage) { return Digest(sMessage); }

  // The same digest, for the library's own callers (the report render address).
  static std::string Digest(std::string_view utf8);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
