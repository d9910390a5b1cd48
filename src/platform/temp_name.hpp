// Private header: temporary file names as the host's file-system object hands them out.
//
// Contract: any thread may call TempName at any time; each thread draws from its own random
// generator, seeded from the operating system's random source, so no state is shared. Only
// the name is made; no file is created. The names are not secret and not guaranteed unique.
#pragma once

#include <string>

namespace quillon::platform {

// "rad" + five random hexadecimal digits (0-9, A-F) + ".tmp", e.g. "rad4F0A2.tmp".
std::string TempName();

}  // namespace quillon::platform
