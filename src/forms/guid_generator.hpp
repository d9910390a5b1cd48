// Private header: new GUID texts for the form validator.
//
// Contract: any thread may call NewGuidString at any time. Each GUID is a version 7, variant 1
// GUID: its first 48 bits are the Unix time in milliseconds (so GUIDs sort in the order they
// were made, to the millisecond), and its other 74 bits come from the operating system's
// random source (getrandom), so a GUID cannot be predicted from earlier ones. Each thread fetches those bytes in
// batches of 32 GUIDs into a buffer of its own (nothing is shared between threads), wipes
// each GUID's bytes from it as it hands them out, and a forked child starts a new batch.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The 38-character registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex)
// of a new GUID, with every occurrence of each character of `remove` taken out
// (case-sensitive): NewGuidString("{}") gives the 36-character form.
std::string NewGuidString(std::string_view remove);

}  // namespace quillon
