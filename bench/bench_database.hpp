// Benchmark helper: the source tree's files, and a fresh embedded database with the schema
// (and optionally the demo data) made the calling thread's database, removed again with the
// thread's pooled connections when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <quillon/quillon.hpp>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "tools/db_setup.hpp"

namespace quillon::bench {

// The source tree: QUILLON_SOURCE_DIR, or the folder above this file's.
inline std::filesystem::path SourceDir() {
  if (const char* env = std::getenv("QUILLON_SOURCE_DIR")) return env;
  return std::filesystem::path(__FILE__).parent_path().parent_path();
}

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(SourceDir() / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (SourceDir() / relative).string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::filesystem::path TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

class BenchDatabase {
 public:
  explicit BenchDatabase(bool demoData)
      : dir_(TempDir()), connection_("Data Source=" + (dir_ / "members.db").string()) {
    tools::CreateDatabaseFile(connection_);
    auto c = db::Open(connection_);
    tools::InitSchema(*c, ReadSource("sql/schema.sql"), ReadSource("sql/procedures.sql"));
    if (demoData) tools::SeedDemo(*c);
    c->Close();
    ThreadContext::Current().ConnectionString = connection_;
  }
  ~BenchDatabase() {
    db::ClearThreadPool();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;

  const std::string& ConnectionString() const { return connection_; }

 private:
  std::filesystem::path dir_;
  std::string connection_;
};

// The demo database and the application's two dictionaries filled from it, as a site holds
// them and every thread of a benchmark shares them.
struct DemoSite {
  BenchDatabase database{true};
  std::string connection = database.ConnectionString();
  std::shared_ptr<Object> showText = Loaded("LoadShowText"), webConfig = Loaded("LoadWebConfig");

 private:
  std::shared_ptr<Object> Loaded(const char* loader) const {
    auto d = CreateObject("CaprockDCT.Dictionary");
    std::vector<Variant> args{Variant(connection)};
    d->Invoke(loader, CallKind::Method, args);
    return d;
  }
};

}  // namespace quillon::bench
