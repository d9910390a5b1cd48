// Private header: the library's log. Lines go to the destination named by the setting "log"
// ("stderr" by default, "none", or a file path), one line per call with a UTC time stamp and
// the level. Thread-safe. Callers never pass secrets (passwords, connection strings).
// The message is written through Escape, so that no text it holds can start a line of its
// own or fake one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::log {

enum class Level { Info, Warning, Error };

// The message as one line of printable text: "\\" for a backslash, "\n", "\r", "\t", "\xNN"
// for other C0 controls, DEL and every byte that is not well-formed UTF-8, and "\uNNNN" for
// C1 controls and U+2028/U+2029. Other text, UTF-8 included, is kept as it is.
std::string Escape(std::string_view message);

void Write(Level level, std::string_view message);
inline void Info(std::string_view m) { Write(Level::Info, m); }
inline void Warning(std::string_view m) { Write(Level::Warning, m); }
inline void Error(std::string_view m) { Write(Level::Error, m); }

// The level the setting `name` chooses for a kind of line: "info", "warning" or "error" (any
// letter case, blanks around ignored), or nothing for "none". An absent, empty or unknown value
// chooses `fallback`.
std::optional<Level> LevelSetting(std::string_view name, Level fallback);
// Writes the message at the level the setting `name` chooses; nothing when it says "none".
void WriteAtSetting(std::string_view name, Level fallback, std::string_view message);

}  // namespace quillon::log
