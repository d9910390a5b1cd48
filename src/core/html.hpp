// Private header: HTML and text helpers shared by the form builders and other classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Makes a text safe inside HTML and attribute values: "Â" + no-break space becomes a blank,
// '"' & < > become entities, codes below 32 and above 127 (Windows-1252) become "&#n;".
// Apostrophes stay. Characters outside Windows-1252 stay as they are. Linear time.
std::string HtmlEncode(std::string_view text);
// The same encoding appended to `out`, for writers that build one text without temporaries.
void AppendHtmlEncoded(std::string& out, std::string_view text);

// True when the two masks have a bit in common.
inline bool BitIsSet(int16_t a, int16_t b) { return (a & b) != 0; }

// The rough shape of an e-mail address: a character before the first "@", a "." after it,
// and 2 or 3 characters after the last ".".
bool IsEmailAddress(std::string_view s);

}  // namespace quillon
