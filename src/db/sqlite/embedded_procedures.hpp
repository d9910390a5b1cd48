// Private header: stored procedures of the embedded backend. SQLite has no stored procedures,
// so each procedure the library calls is a C++ function registered by name (letter case
// ignored) that runs its statements through the embedded connection it is given.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace quillon::db {

// Reads the input parameters, runs its statements on `c`, sets the ReturnValue parameter
// (if any) and returns its result set when `wantResult` (otherwise nullptr).
using EmbeddedProcedure =
    std::function<std::unique_ptr<Result>(Connection& c, std::vector<Parameter>& params, bool wantResult)>;

void RegisterEmbeddedProcedure(std::string_view name, EmbeddedProcedure procedure);
// nullptr when no procedure has that name.
const EmbeddedProcedure* FindEmbeddedProcedure(std::string_view name);

struct EmbeddedProcedureRegistration {
  EmbeddedProcedureRegistration(std::string_view name, EmbeddedProcedure procedure) {
    RegisterEmbeddedProcedure(name, std::move(procedure));
  }
};

}  // namespace quillon::db
