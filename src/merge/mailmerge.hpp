// Private header: the public class `MailMerge` (quillon.MailMerge). Its merge operations
// follow ErrorTrap (core/error_trap.hpp) like those of `address`.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/context_setters.hpp"
#include "core/dispatch.hpp"

namespace quillon {

class MailMerge : public Object {
 public:
  std::string LastSql;
  std::string LastError;
  bool clearSqlMergeObj = false;
  bool clearMergeObj = false;

  void SysDebug(bool& bDebug) { ContextSetters{}.SysDebug(bDebug); }
  void OnErrorOnly(bool& bErrOnly) { ContextSetters{}.OnErrorOnly(bErrOnly); }
  void RemoteHostIP(std::string& IPAddress) { ContextSetters{}.RemoteHostIP(IPAddress); }
  void Connection(std::string& connectionString) { ContextSetters{}.Connection(connectionString); }
  void TextID(int32_t& TxtID) { ContextSetters{}.TextID(TxtID); }

  const ClassInfo& Class() const override;
};

}  // namespace quillon
