/*
 * Answers lookups of named settings from three sources, in the order override, environment
 * variable, settings file. Find does the lookup and Get, GetInt and GetWord build on it; Origin
 * walks the same order to tell which source won, and Invalid puts that into the error. The file is
 * located from the path of the module holding this code, read when first needed and kept until
 * Reload. Overrides and the cached file share one Store behind one non-recursive mutex, so code
 * that holds it must not call Find, Origin or Invalid.
 */
#include "core/settings.hpp"

#include <dlfcn.h>
#include <link.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/raise.hpp"
#include "core/text.hpp"

// The install layout, relative to the prefix (absolute when configured so), and the full
// settings path of the configured prefix for code that runs outside an installation.
#ifndef QUILLON_INSTALL_LIBDIR
#define QUILLON_INSTALL_LIBDIR "lib"
#endif
#ifndef QUILLON_INSTALL_BINDIR
#define QUILLON_INSTALL_BINDIR "bin"
#endif
#ifndef QUILLON_INSTALL_SYSCONFDIR
#define QUILLON_INSTALL_SYSCONFDIR "etc"
#endif
#ifndef QUILLON_INSTALL_LOCALSTATEDIR
#define QUILLON_INSTALL_LOCALSTATEDIR "var"
#endif
#ifndef QUILLON_DEFAULT_STATEDIR
// Used by StateDirectory when the module does not lie in the install directory below some prefix.
#define QUILLON_DEFAULT_STATEDIR "/var/lib/quillon"
#endif
#ifndef QUILLON_DEFAULT_CONFIG
#define QUILLON_DEFAULT_CONFIG "/etc/quillon/quillon.conf"
#endif

namespace quillon::settings {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string value;
  int line = 0;
};

// `mu` guards every other field. Both maps are keyed by the lower-case name, so each lookup has to
// lower its key first.
struct Store {
  std::mutex mu;
  // Set before the file is read, so a missing or broken file is not tried again until Reload.
  bool loaded = false;
  std::string path;                  // the file read, empty when none could be
  std::vector<std::string> tried;    // the files looked for
  std::optional<std::string> error;  // the file's first syntax error
  std::map<std::string, Entry, std::less<>> file;
  std::map<std::string, std::string, std::less<>> overrides;
};

// A function-local static is built on first use, so settings can be read even while other statics
// are being initialized.
Store& S() {
  static Store s;
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the argument and must not outlive it.
std::string_view Trim(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// The value part of a line (after '='), or the reason it breaks the syntax.
bool ReadValue(std::string_view v, std::string& out, std::string& why) {
  v = Trim(v);
  out.clear();
  if (!v.empty() && v.front() == '"') {
    size_t i = 1;
    for (;; ++i) {
      if (i >= v.size()) {
        why = "the quoted value has no closing quote";
        return false;
      }
      // A quote directly followed by another stands for one quote and both are consumed; a lone
      // quote ends the value. In "say ""hi""" the last three quotes give one quote and then the
      // end.
      if (v[i] != '"') {
        out.push_back(v[i]);
      } else if (i + 1 < v.size() && v[i + 1] == '"') {
        out.push_back('"');
        ++i;
      } else {
        break;
      }
    }
    std::string_view rest = Trim(v.substr(i + 1));
    if (!rest.empty() && rest.front() != '#') {
      why = "only a comment may follow the closing quote";
      return false;
    }
    return true;
  }
  // In `abc # a note` the '#' follows a blank, so the value is cut there and trimmed to `abc`; in
  // `a#b` it follows a letter and stays.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == '#' && i > 0 && IsBlank(v[i - 1])) {
      v = v.substr(0, i);
      break;
    }
  out = std::string(Trim(v));
  return true;
}

// Stops at the first bad line and leaves its message in `s.error`. Entries stored before that line
// stay in the map but are not served, because LoadLocked raises while the error is set.
void Parse(Store& s, std::istream& in) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // getline leaves the '\r' of a CRLF line ending, and Trim does not count it as a blank; it
    // would end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == '#' || l.front() == ';') continue;
    const auto fail = [&](const std::string& why) {
      s.error = "The settings file " + s.path + ", line " + std::to_string(number) + ": " + why;
    };
    // The first '=' separates name and value, so `equals = a=b` gives the value `a=b`.
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos) return fail("a line must be \"name = value\"");
    const std::string_view name = Trim(l.substr(0, eq));
    if (name.empty()) return fail("the line has no setting name before '='");
    for (char c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
        return fail("a setting name holds only letters, digits and '_'");
    std::string value, why;
    if (!ReadValue(l.substr(eq + 1), value, why)) return fail("setting " + text::LCase(name) + ": " + why);
    // Assignment lets a later line of the same name win, and Origin then reports that later line.
    s.file[text::LCase(name)] = Entry{std::move(value), number};
  }
}

// The caller must hold `s.mu`. A syntax error is raised on every call until Reload, not just on
// the call that read the file.
void LoadLocked(Store& s) {
  if (!s.loaded) {
    s.loaded = true;
    s.file.clear();
    s.error.reset();
    s.path.clear();
    const char* env = std::getenv("QUILLON_CONFIG");
    // A path in QUILLON_CONFIG replaces the candidates altogether: if it cannot be opened, no
    // other file is tried. An empty variable counts as unset.
    s.tried = env && *env ? std::vector<std::string>{env} : ConfigCandidates();
    for (const std::string& candidate : s.tried) {
      std::ifstream in(candidate);
      if (!in) continue;
      s.path = candidate;
      Parse(s, in);
      break;
    }
  }
  if (s.error) Raise(err::kInvalidCall, *s.error, kSource);
}

std::string EnvName(std::string_view key) { return "QUILLON_" + text::UCase(key); }

bool InMainProgram();

}  // namespace

// Asks the dynamic loader which loaded object contains this very function, which gives the shared
// library or the program it is linked into. Empty when the loader cannot tell.
std::string ModulePath() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModulePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return {};
  std::error_code ec;
  if (map && map->l_name && *map->l_name) return fs::absolute(map->l_name, ec).lexically_normal().string();
  return fs::read_symlink("/proc/self/exe", ec).string();  // the main program has no name in its map
}

namespace {

bool InMainProgram() {
  Dl_info info{};
  link_map* map = nullptr;
  return dladdr1(reinterpret_cast<void*>(&ModulePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
         map && !(map->l_name && *map->l_name);
}

// The prefix of an installation holding the module at `modulePath` in `installDir`, or empty.
fs::path InstallPrefix(std::string_view modulePath, std::string_view installDir) {
  const fs::path dir(installDir);
  if (dir.is_absolute() || dir.empty()) return {};
  // Strip the install directory's components from the module's directory, last first.
  fs::path prefix = fs::path(modulePath).lexically_normal().parent_path();
  const fs::path normal = dir.lexically_normal();
  std::vector<fs::path> parts(normal.begin(), normal.end());
  if (!parts.empty() && parts.back().empty()) parts.pop_back();  // a trailing '/'
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (prefix.filename() != *it || !prefix.has_relative_path()) return {};
    prefix = prefix.parent_path();
  }
  return prefix;
}

}  // namespace

std::vector<std::string> InstalledConfigPaths(std::string_view modulePath, std::string_view installDir,
                                              std::string_view sysconfDir) {
  const fs::path conf = fs::path("quillon") / "quillon.conf";
  const fs::path sysconf(sysconfDir);
  // Tested before the prefix is worked out, so an absolute directory applies even to a module in a
  // build tree.
  if (sysconf.is_absolute()) return {(sysconf / conf).string()};
  const fs::path prefix = InstallPrefix(modulePath, installDir);
  if (prefix.empty()) return {};
  std::vector<std::string> out;
  if (prefix == "/usr" && sysconf == "etc") out.push_back((fs::path("/etc") / conf).string());
  out.push_back((prefix / sysconf / conf).lexically_normal().string());
  return out;
}

std::vector<std::string> ConfigCandidates() {
  std::vector<std::string> out = InstalledConfigPaths(
      ModulePath(), InMainProgram() ? QUILLON_INSTALL_BINDIR : QUILLON_INSTALL_LIBDIR, QUILLON_INSTALL_SYSCONFDIR);
  if (out.empty()) out.push_back(QUILLON_DEFAULT_CONFIG);
  return out;
}

std::string InstalledStateDirectory(std::string_view modulePath, std::string_view installDir,
                                    std::string_view stateDir) {
  // With `stateDir` absolute the joined path is absolute too, and the module's place does not
  // matter: /srv/state gives /srv/state/lib/quillon.
  const fs::path state = fs::path(stateDir) / "lib" / "quillon";
  if (state.is_absolute()) return state.string();
  const fs::path prefix = InstallPrefix(modulePath, installDir);
  if (prefix.empty()) return {};
  // As GNUInstallDirs has it: the state of a /usr installation lives in /var.
  if (prefix == "/usr" && stateDir == "var") return (fs::path("/var") / "lib" / "quillon").string();
  return (prefix / state).lexically_normal().string();
}

std::string StateDirectory() {
  std::string dir = InstalledStateDirectory(
      ModulePath(), InMainProgram() ? QUILLON_INSTALL_BINDIR : QUILLON_INSTALL_LIBDIR, QUILLON_INSTALL_LOCALSTATEDIR);
  return dir.empty() ? std::string(QUILLON_DEFAULT_STATEDIR) : dir;
}

// The file is not touched when an override or the environment has the name, so a syntax error in
// it does not disturb such a lookup. A variable set to the empty string is a value as well and
// hides the file's entry.
std::optional<std::string> Find(std::string_view name) {
  std::string key = text::LCase(name);
  Store& s = S();
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
  }
  if (const char* v = std::getenv(EnvName(key).c_str())) return std::string(v);
  std::lock_guard lock(s.mu);
  LoadLocked(s);
  if (auto it = s.file.find(key); it != s.file.end()) return it->second.value;
  return std::nullopt;
}

std::string Get(std::string_view name, std::string_view fallback) {
  auto v = Find(name);
  return v ? *v : std::string(fallback);
}

long GetInt(std::string_view name, long fallback, long min, long max, std::string_view unit) {
  // Copied into a string at once, because Trim returns a view into the temporary that Get
  // returned.
  const std::string v = std::string(Trim(Get(name)));
  if (v.empty()) return fallback;
  long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number must use up the whole text, so `12x` is refused; both bounds are themselves
  // allowed.
  if (ec != std::errc() || end != v.data() + v.size() || n < min || n > max)
    Invalid(name, "it must be a whole number of " + std::string(unit) + " from " + std::to_string(min) + " to " +
                      std::to_string(max));
  return n;
}

// The value is lowered but `words` are compared as given, so they must be passed in lower case.
// The fallback is returned without being checked against them.
std::string GetWord(std::string_view name, std::string_view fallback, std::initializer_list<std::string_view> words) {
  const std::string v = text::LCase(Trim(Get(name)));
  if (v.empty()) return std::string(fallback);
  std::string list;
  for (std::string_view w : words) {
    if (v == w) return v;
    list += list.empty() ? "" : ", ";
    list += w;
  }
  Invalid(name, "it must be one of " + list + " (letter case ignored)");
}

// Must keep the same order of sources as Find, or errors would blame the wrong one.
std::string Origin(std::string_view name) {
  const std::string key = text::LCase(name);
  Store& s = S();
  {
    std::lock_guard lock(s.mu);
    if (s.overrides.count(key)) return "an override";
  }
  if (std::getenv(EnvName(key).c_str())) return "the environment variable " + EnvName(key);
  std::lock_guard lock(s.mu);
  LoadLocked(s);
  if (auto it = s.file.find(key); it != s.file.end()) return s.path + ", line " + std::to_string(it->second.line);
  return {};
}

// Origin locks the store, so the caller must not hold the mutex.
void Invalid(std::string_view name, std::string_view why) {
  const std::string origin = Origin(name);
  Raise(err::kInvalidCall,
        "The setting " + text::LCase(name) + (origin.empty() ? "" : " (" + origin + ")") +
            " is not valid: " + std::string(why),
        kSource);
}

std::string Describe(std::string_view name) {
  Store& s = S();
  std::string files;
  {
    std::lock_guard lock(s.mu);
    try {
      LoadLocked(s);
    } catch (const Error&) {  // the syntax error is reported where the file is read
    }
    // `tried` and `path` are filled in before LoadLocked can raise, so they are usable after a
    // syntax error too. When no file was opened `path` is empty and each name gets "(not found)".
    for (const std::string& f : s.tried) {  // up to the one read
      files += files.empty() ? "" : ", ";
      files += f + (f == s.path ? "" : " (not found)");
      if (f == s.path) break;
    }
  }
  return files + (files.empty() ? "" : " and ") + "the environment variable " + EnvName(text::LCase(name));
}

// No value removes the override, which lets the environment and the file show through again; an
// empty string is kept as a value.
void Override(std::string_view name, std::optional<std::string> value) {
  Store& s = S();
  std::lock_guard lock(s.mu);
  std::string key = text::LCase(name);
  if (value)
    s.overrides[key] = *value;
  else
    s.overrides.erase(key);
}

// Just clears the flag; the next LoadLocked drops the old contents. Overrides are kept.
void Reload() {
  Store& s = S();
  std::lock_guard lock(s.mu);
  s.loaded = false;
}

}  // namespace quillon::settings
