// Private header: the per-thread record every object of a thread shares.
//
// Created with its initial values on a thread's first use and kept for the thread's life, so
// a value set during one request stays in force for the next request on that thread.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

namespace db {
class Connection;
}

struct ThreadContext {
  std::string ConnectionString;
  bool SysDebug = false;
  bool OnErrorOnly = false;
  std::string RemoteHostIP;
  int32_t TextID = 0;
  std::shared_ptr<Object> DictShowText;
  std::shared_ptr<Object> DictWebConfig;
  std::shared_ptr<db::Connection> ReportConnection;

  // The record of the calling thread.
  static ThreadContext& Current();
  // Stores a non-empty connection-string argument; an empty one leaves the string unchanged.
  static void UseConnectionString(const std::string& connectionString);
};

}  // namespace quillon
