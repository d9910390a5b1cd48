// Test helper: texts a page may be handed by a hostile or careless user — quotes, SQL
// fragments, comment and wildcard characters, text beyond ASCII, control characters, a NUL
// inside and a long text — for the tests that pass them through text arguments.
#pragma once

#include <string>
#include <vector>

namespace quillon::testing {

inline const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "O'Brien ''twice'' '",
      "say \"hi\" \\ there",
      "x'); DELETE FROM member; --",
      "a -- b",
      "/* not a comment */ */",
      "100% _match_ [x]",
      "Юникод ☃ 𝄞 中文",
      "tab\there\r\nnew line\x01\x1f\x7f",
      std::string("nul\0inside", 10),
      std::string(5000, 'W'),
  };
  return texts;
}

}  // namespace quillon::testing
