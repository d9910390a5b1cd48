// Private header: the one settings source of the library.
//
// A setting `name` (lower case with underscores, e.g. "cipher_key") is read from the
// environment variable QUILLON_<NAME> (upper case) first, then from the configuration file:
// the path in QUILLON_CONFIG, else the installed default. The file has "name = value" lines;
// blank lines and lines starting with '#' or ';' are ignored. The file is read once per
// process; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::settings {

std::optional<std::string> Find(std::string_view name);
std::string Get(std::string_view name, std::string_view fallback = {});

// Process-wide overrides for tests and embedding programs (take precedence over all).
void Override(std::string_view name, std::optional<std::string> value);
// Forget the cached file so that the next read loads it again.
void Reload();

}  // namespace quillon::settings
