// Creating an embedded database: the one call that makes a file, and what it leaves alone.
#include "db/sqlite/sqlite_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

namespace fs = std::filesystem;
using quillon::testing::CaughtError;
using testing::Scalar;
using testing::TempDatabase;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CreateDatabase, MakesAWalDatabaseAndKeepsWhatExists) {
  TempDatabase db;  // made by CreateDatabase
  const std::string header = Bytes(db.Path());
  ASSERT_GE(header.size(), 100u);
  // File format read and write versions 2: WAL, stored in the file, so no open has to set it.
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE t (x int)\r\nINSERT INTO t (x) VALUES (1)");
  }
  ClearThreadPool();
  CreateDatabase(db.ConnectionString());  // an existing database is left as it is
  auto c = Open(db.ConnectionString() + ";Mode=ReadOnly");
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{1}));
}

TEST(CreateDatabase, RefusesWhatItCannotMakeAndChangesNothing) {
  TempDatabase db;
  const std::string dir = fs::path(db.Path()).parent_path().string();
  const std::string text = dir + "/notes.txt";
  { std::ofstream(text) << "not a database, and it stays as it is"; }
  for (const std::string& cs : {"Data Source=" + text, "Data Source=" + dir + "/no/such/dir/x.db", "Data Source=" + dir,
                                "Data Source=file:" + dir + "/u.db?mode=rwc",
                                "Data Source=" + dir + "/ro.db;Mode=ReadOnly", std::string("Data Source=")}) {
    EXPECT_EQ(CaughtError([&] { CreateDatabase(cs); }).number(), err::kDatabase) << cs;
  }
  EXPECT_EQ(Bytes(text), "not a database, and it stays as it is");
  EXPECT_FALSE(fs::exists(dir + "/ro.db"));
  EXPECT_FALSE(fs::exists(dir + "/u.db"));
}

}  // namespace
}  // namespace quillon::db::sqlite
