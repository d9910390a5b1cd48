// Test helper shared by the subsystem test binaries: a fresh embedded database in its own
// temporary folder, with the schema of sql/schema.sql and (optionally) the demo data set,
// made the calling thread's database. Removed again, with the thread's pooled connections,
// when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "tools/db_setup.hpp"

namespace quillon::testing {

inline std::string ReadSourceFile(const std::string& relative) {
  const char* root = std::getenv("QUILLON_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(root ? root : QUILLON_SOURCE_DIR) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SeededDatabase {
 public:
  enum class Content { SchemaOnly, DemoData };

  explicit SeededDatabase(Content content = Content::DemoData) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    connection_ = "Data Source=" + dir_ + "/members.db";
    tools::CreateDatabaseFile(connection_);
    auto c = db::Open(connection_);
    tools::InitSchema(*c, ReadSourceFile("sql/schema.sql"), ReadSourceFile("sql/procedures.sql"));
    if (content == Content::DemoData) tools::SeedDemo(*c);
    c->Close();
    ThreadContext::Current().ConnectionString = connection_;
  }
  ~SeededDatabase() {
    db::ClearThreadPool();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SeededDatabase(const SeededDatabase&) = delete;
  SeededDatabase& operator=(const SeededDatabase&) = delete;

  const std::string& ConnectionString() const { return connection_; }
  // A new connection of the test's own, for checking what the library stored.
  std::unique_ptr<db::Connection> Open() const { return db::Open(connection_); }

 private:
  std::string dir_, connection_;
};

}  // namespace quillon::testing
