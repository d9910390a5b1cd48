#include "core/settings.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "core/text.hpp"

#ifndef QUILLON_DEFAULT_CONFIG
#define QUILLON_DEFAULT_CONFIG "/etc/quillon/quillon.conf"
#endif

namespace quillon::settings {
namespace {

struct Store {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, std::string, std::less<>> file;
  std::map<std::string, std::string, std::less<>> overrides;
};

Store& S() {
  static Store s;
  return s;
}

void LoadLocked(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.file.clear();
  const char* path = std::getenv("QUILLON_CONFIG");
  std::ifstream in(path && *path ? path : QUILLON_DEFAULT_CONFIG);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() == '#' || l.front() == ';') continue;
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    s.file[text::LCase(trim(l.substr(0, eq)))] = std::string(trim(l.substr(eq + 1)));
  }
}

}  // namespace

std::optional<std::string> Find(std::string_view name) {
  std::string key = text::LCase(name);
  Store& s = S();
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
  }
  std::string env = "QUILLON_" + text::UCase(key);
  if (const char* v = std::getenv(env.c_str())) return std::string(v);
  std::lock_guard lock(s.mu);
  LoadLocked(s);
  if (auto it = s.file.find(key); it != s.file.end()) return it->second;
  return std::nullopt;
}

std::string Get(std::string_view name, std::string_view fallback) {
  auto v = Find(name);
  return v ? *v : std::string(fallback);
}

void Override(std::string_view name, std::optional<std::string> value) {
  Store& s = S();
  std::lock_guard lock(s.mu);
  std::string key = text::LCase(name);
  if (value)
    s.overrides[key] = *value;
  else
    s.overrides.erase(key);
}

void Reload() {
  Store& s = S();
  std::lock_guard lock(s.mu);
  s.loaded = false;
}

}  // namespace quillon::settings
