// Benchmark helper: a fresh embedded database with the schema of sql/ and, when asked, the
// demo data set, in a temporary folder of its own that goes with the object.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "db/database.hpp"
#include "tools/db_setup.hpp"

namespace quillon::bench {

// A file of the source tree, by its path relative to the tree's root.
inline std::string ReadSource(const std::string& relative) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
  std::ifstream in(root / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DemoDatabase {
 public:
  explicit DemoDatabase(bool demoData) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    connection_ = "Data Source=" + (dir_ / "members.db").string();
    tools::CreateDatabaseFile(connection_);
    auto c = db::Open(connection_);
    tools::InitSchema(*c, ReadSource("sql/schema.sql"), ReadSource("sql/procedures.sql"));
    if (demoData) tools::SeedDemo(*c);
    c->Close();
  }
  ~DemoDatabase() {
    db::ClearThreadPool();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DemoDatabase(const DemoDatabase&) = delete;
  DemoDatabase& operator=(const DemoDatabase&) = delete;

  const std::string& ConnectionString() const { return connection_; }

 private:
  std::filesystem::path dir_;
  std::string connection_;
};

}  // namespace quillon::bench
