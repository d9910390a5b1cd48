// Test helpers of the embedded backend: a new, empty database file in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/sqlite/sqlite_files.hpp"
#include "core/regional.hpp"

namespace quillon {
// Readable Variants in failure messages.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kNames[] = {"Empty",  "Null", "Boolean", "Byte",   "Integer", "Long",
                                       "Double", "Date", "String",  "Object", "Missing"};
  *os << kNames[static_cast<int>(v.type())];
  if (v.type() == VarType::Date)
    *os << "(" << regional::Format(v.ToDate()) << ")";
  else if (!v.IsNull() && !v.IsEmpty() && !v.IsMissing() && v.type() != VarType::Object)
    *os << "(" << v.ToString() << ")";
}
}  // namespace quillon

namespace quillon::db::sqlite::testing {

class TempDatabase {
 public:
  TempDatabase() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-sqlite-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ + "/test.db";
    CreateDatabase(ConnectionString());
  }
  ~TempDatabase() {
    ClearThreadPool();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string ConnectionString() const { return "Data Source=" + path_; }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Replaces the database file at `path` by one made aside with plain sqlite3 running `sql`, as
// a backup is moved into place. The old file's WAL and shared-memory index go with it: left
// beside the new file they would be read as its own. False when a step failed.
inline bool ReplaceDatabaseFile(const std::string& path, const char* sql) {
  const std::string aside = path + ".aside";
  sqlite3* raw = nullptr;
  const bool made =
      sqlite3_open(aside.c_str(), &raw) == SQLITE_OK && sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(raw);
  if (!made || std::rename(aside.c_str(), path.c_str()) != 0) return false;
  std::error_code ec;
  std::filesystem::remove(path + "-wal", ec);
  std::filesystem::remove(path + "-shm", ec);
  return true;
}

// Every row of a query, each value as the Variant the result gives.
inline std::vector<std::vector<Variant>> Rows(Connection& c, std::string_view sql) {
  std::vector<std::vector<Variant>> rows;
  auto r = c.Execute(sql);
  while (!r->Eof()) {
    std::vector<Variant> row;
    for (int i = 0; i < r->FieldCount(); ++i) row.push_back(r->Field(i));
    rows.push_back(std::move(row));
    r->MoveNext();
  }
  return rows;
}

// The first column of the first row.
inline Variant Scalar(Connection& c, std::string_view sql) {
  auto r = c.Execute(sql);
  if (r->Eof()) return Variant();
  return r->Field(0);
}

}  // namespace quillon::db::sqlite::testing
