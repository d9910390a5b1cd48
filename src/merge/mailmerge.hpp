// Private header: the public class `MailMerge` (quillon.MailMerge). Its merge operations
// follow ErrorTrap (core/error_trap.hpp) like those of `address`.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/context_setters.hpp"
#include "core/dispatch.hpp"

namespace quillon {

class MailMerge : public Object, public ContextSetters {
 public:
  std::string LastSql;
  std::string LastError;
  bool clearSqlMergeObj = false;
  bool clearMergeObj = false;

  const ClassInfo& Class() const override;
};

}  // namespace quillon
