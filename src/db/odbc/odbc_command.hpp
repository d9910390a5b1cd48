// Private header: stored-procedure calls of the ODBC backend.
//
// Parameters are bound by position, in the order they were appended (the FreeTDS driver
// ignores parameter names in call escapes). A first parameter with direction ReturnValue
// becomes the "? =" of the call escape. Texts are bound in the driver's encoding: UTF-16
// (SQL_C_WCHAR) to a wide driver, UTF-8 (SQL_C_CHAR) to a narrow one. The return value reaches its buffer only after
// every result of the call has been consumed, so a wanted result set is read whole first.
#pragma once

#include "db/database.hpp"
#include "db/odbc/odbc_error.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quillon::db::odbc {

// "{? = call name(?, ?)}" when the first parameter is the return value, else
// "{call name(?, ?)}". Raises 5 for a name that is no plain (optionally qualified or
// bracketed) identifier and for a return value that is not the first parameter.
std::string CallText(const std::string& name, const std::vector<Parameter>& params);

// Buffers of bound parameters; they must outlive the execution of the statement.
class ParameterBuffers {
 public:
  void Bind(Session& session, SQLHSTMT h, const std::vector<Parameter>& params);
  // Copies return values into their parameters.
  void ReadOutputs(std::vector<Parameter>& params) const;

 private:
  struct Slot {
    WideString text;     // for a wide driver
    std::string narrow;  // for a narrow driver
    SQLINTEGER integer = 0;
    unsigned char bit = 0;
    SQLLEN indicator = 0;
  };
  std::vector<Slot> slots_;
};

// Runs the call on a fresh statement; returns the first result set (static) when wanted.
std::unique_ptr<Result> RunProcedure(const std::shared_ptr<Session>& session, std::unique_ptr<Statement> stmt,
                                     const std::string& name, std::vector<Parameter>& params, bool wantResult);

}  // namespace quillon::db::odbc
