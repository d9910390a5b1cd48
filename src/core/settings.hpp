// Private header: the one settings source of the library.
//
// A setting `name` (lower case with underscores, e.g. "cipher_key") is read from the
// environment variable QUILLON_<NAME> (upper case) first, then from the settings file: the
// path in QUILLON_CONFIG, else the file of the installation the code was loaded from
// (ConfigCandidates). The file's syntax (checked when it is read, errors name the file and
// the line):
//   - blank lines, and lines whose first non-blank character is '#' or ';', are ignored;
//   - every other line is `name = value`; blanks around the name and the value are dropped,
//     the name is letters, digits and '_' (letter case ignored);
//   - in an unquoted value a '#' after a blank starts a comment ("a#b" keeps its '#');
//   - a value in double quotes is taken as written, blanks and '#' included; "" inside
//     stands for one quote; only blanks and a comment may follow the closing quote.
// The file is read once per process; thread-safe.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::settings {

inline constexpr std::string_view kSource = "quillon.settings";

// Both raise err::kInvalidCall when the settings file breaks the syntax above.
std::optional<std::string> Find(std::string_view name);
std::string Get(std::string_view name, std::string_view fallback = {});

// Checked reads. Not set or empty gives the fallback; any other value that is not valid
// raises err::kInvalidCall through Invalid.
// A whole number from `min` to `max`; `unit` names it in the error ("milliseconds").
long GetInt(std::string_view name, long fallback, long min, long max, std::string_view unit);
// One of `words` (letter case ignored), returned in lower case.
std::string GetWord(std::string_view name, std::string_view fallback, std::initializer_list<std::string_view> words);

// Where the current value of a setting comes from: "the environment variable QUILLON_LOG",
// "/etc/quillon/quillon.conf, line 12", "an override"; empty when it is not set.
std::string Origin(std::string_view name);
// Raises err::kInvalidCall "The setting <name> (<origin>) is not valid: <why>". The value
// itself is not repeated: it may be a secret.
[[noreturn]] void Invalid(std::string_view name, std::string_view why);
// Where a setting was looked for, for errors about a missing one: "/etc/quillon/quillon.conf
// and the environment variable QUILLON_CIPHER_KEY" ("(not found)" after a file that could not
// be read).
std::string Describe(std::string_view name);

// The settings files looked for, in order, when QUILLON_CONFIG names none; the first that
// exists is read.
std::vector<std::string> ConfigCandidates();
// The settings file of an installation, from the path of the module holding the code (the
// shared library or a program linking the layers), the directory it is installed in
// relative to the prefix (CMAKE_INSTALL_LIBDIR or _BINDIR) and CMAKE_INSTALL_SYSCONFDIR. An
// absolute sysconfdir is used as it is; with the prefix /usr, /etc comes before /usr/etc.
// Empty when the module is not in `installDir` below some prefix (a build tree).
std::vector<std::string> InstalledConfigPaths(std::string_view modulePath, std::string_view installDir,
                                              std::string_view sysconfDir);

// The package's state directory (registry file, INI files): <prefix>/<localstatedir>/lib/quillon
// of the installation the code was loaded from, found from the module path as the settings
// file is (a /usr installation uses /var); outside an installation (a build tree) the
// configured prefix's directory.
std::string StateDirectory();
// The same for a module at `modulePath` installed in `installDir` (CMAKE_INSTALL_LIBDIR or
// _BINDIR) under a prefix, with CMAKE_INSTALL_LOCALSTATEDIR `stateDir`; empty when the module
// is not in `installDir` below some prefix.
std::string InstalledStateDirectory(std::string_view modulePath, std::string_view installDir,
                                    std::string_view stateDir);

// The file holding the library's code: the shared library, or the program that links the
// layers (absolute, as the dynamic loader names it).
std::string ModulePath();

// Process-wide overrides for tests and embedding programs (take precedence over all).
void Override(std::string_view name, std::optional<std::string> value);
// Forget the cached file so that the next read loads it again.
void Reload();

}  // namespace quillon::settings
