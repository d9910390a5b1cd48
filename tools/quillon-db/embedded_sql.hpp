// The SQL scripts compiled into quillon-db (sql/schema.sql, sql/procedures.sql).
#pragma once

#include <string_view>

namespace quillon::tools {

std::string_view Embedded_schema();
std::string_view Embedded_procedures();

}  // namespace quillon::tools
