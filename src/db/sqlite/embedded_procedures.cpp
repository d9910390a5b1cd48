// Registry of the embedded backend's stored procedures, filled by static registrations before
// main() and read afterwards; names are compared without letter case.
#include "db/sqlite/embedded_procedures.hpp"

#include "core/registry.hpp"

namespace quillon::db {
namespace {

Registry<EmbeddedProcedure>& Procedures() {
  static Registry<EmbeddedProcedure> r;
  return r;
}

}  // namespace

void RegisterEmbeddedProcedure(std::string_view name, EmbeddedProcedure procedure) {
  Procedures().Add(name, std::move(procedure));
}

const EmbeddedProcedure* FindEmbeddedProcedure(std::string_view name) { return Procedures().Find(name); }

}  // namespace quillon::db
