// Private header: the library's log. Lines go to the destination named by the setting "log"
// ("stderr" by default, "none", or a file path), one line per call with a UTC time stamp and
// the level. Thread-safe. Callers never pass secrets (passwords, connection strings).
#pragma once

#include <string_view>

namespace quillon::log {

enum class Level { Info, Warning, Error };

void Write(Level level, std::string_view message);
inline void Info(std::string_view m) { Write(Level::Info, m); }
inline void Warning(std::string_view m) { Write(Level::Warning, m); }
inline void Error(std::string_view m) { Write(Level::Error, m); }

}  // namespace quillon::log
