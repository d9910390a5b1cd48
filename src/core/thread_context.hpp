// Private header: the per-thread record every object of a thread shares.
//
// Created with its initial values on a thread's first use and kept for the thread's life, so
// a value set during one request stays in force for the next request on that thread unless
// the host resets it (RequestScope).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

namespace db {
class Connection;
}

// What a thread remembers of a shared dictionary it read: the dictionary, the version of its
// entries and those entries (see platform/dictionary.hpp).
struct DictionarySnapshot {
  uint64_t id = 0;
  uint64_t version = 0;
  std::shared_ptr<const void> entries;
};

struct ThreadContext {
  std::string ConnectionString;
  bool SysDebug = false;
  bool OnErrorOnly = false;
  std::string RemoteHostIP;
  int32_t TextID = 0;
  std::shared_ptr<Object> DictShowText;
  std::shared_ptr<Object> DictWebConfig;
  std::shared_ptr<db::Connection> ReportConnection;

  // Caches of the web-text functions: the dictionary snapshots read last, and the settings
  // dictionary (id and version) that said label-name mode is off.
  DictionarySnapshot Snapshots[4];
  size_t NextSnapshot = 0;
  uint64_t LabelModeOffId = 0, LabelModeOffVersion = 0;

  // The record of the calling thread.
  static ThreadContext& Current();
  // Gives the calling thread's record its initial values (RequestScope).
  static void Reset() noexcept;
  // Stores a non-empty connection-string argument; an empty one leaves the string unchanged.
  static void UseConnectionString(const std::string& connectionString);
};

}  // namespace quillon
