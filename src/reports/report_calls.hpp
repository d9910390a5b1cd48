// Private header: how the report classes build their stored-procedure calls. Integers go as
// type 3 size 4, texts as type 200 size 255, both input (db/database.hpp).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.hpp"

namespace quillon::reports {

inline void IntegerInput(db::Command& cmd, std::string name, int32_t value) {
  cmd.Append(std::move(name), db::ParamType::Integer, db::ParamDirection::Input, 4, Variant(value));
}

inline void TextInput(db::Command& cmd, std::string name, std::string value) {
  cmd.Append(std::move(name), db::ParamType::VarChar, db::ParamDirection::Input, 255, Variant(std::move(value)));
}

// Calls a procedure that takes one reference and yields rows.
inline std::unique_ptr<db::Result> QueryByReference(db::Connection& c, std::string procedure, std::string parameter,
                                                    int32_t reference) {
  db::Command cmd(std::move(procedure));
  IntegerInput(cmd, std::move(parameter), reference);
  return cmd.ExecuteWithResult(c);
}

// Fails with error 3021 naming the procedure and the reference when its result has no row.
void RequireRow(const db::Result& r, std::string_view procedure, int32_t reference);

}  // namespace quillon::reports
