// Registry of the embedded backend's stored procedures, filled by static registrations before
// main() and read afterwards; names are compared without letter case.
#include "db/sqlite/embedded_procedures.hpp"

#include <map>
#include <mutex>
#include <string>

namespace quillon::db {
namespace {

std::string Key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

struct Procedures {
  std::mutex mutex;
  std::map<std::string, EmbeddedProcedure, std::less<>> byName;
};

Procedures& Registry() {
  static Procedures p;
  return p;
}

}  // namespace

void RegisterEmbeddedProcedure(std::string_view name, EmbeddedProcedure procedure) {
  Procedures& p = Registry();
  std::lock_guard lock(p.mutex);
  p.byName[Key(name)] = std::move(procedure);
}

const EmbeddedProcedure* FindEmbeddedProcedure(std::string_view name) {
  Procedures& p = Registry();
  std::lock_guard lock(p.mutex);
  auto it = p.byName.find(Key(name));
  // Entries are never removed, so the address stays valid after the lock is released.
  return it == p.byName.end() ? nullptr : &it->second;
}

}  // namespace quillon::db
