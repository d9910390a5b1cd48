// Test helper for the location members of `address`: a demo database, an `address` object
// called through dispatch, queries for checking what was stored, and snapshots of every table
// for checking that nothing else changed.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <initializer_list>
#include <map>
#include <quillon/quillon.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {

// Every row of every table, keyed by table and rowid, each row as one text with typed cells.
using Snapshot = std::map<std::pair<std::string, int64_t>, std::string>;

// Rows added, removed or changed between two snapshots, as "table#rowid".
inline std::set<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> keys;
  for (const auto& [k, v] : before) {
    auto it = after.find(k);
    if (it == after.end() || it->second != v) keys.insert(k.first + "#" + std::to_string(k.second));
  }
  for (const auto& [k, v] : after)
    if (!before.count(k)) keys.insert(k.first + "#" + std::to_string(k.second));
  return keys;
}
inline std::string Key(const std::string& table, int64_t rowid) { return table + "#" + std::to_string(rowid); }
// Copies `tables` of the seeded embedded database at `seeded` into a plain SQLite file at
// `plain` that the SQLite ODBC driver can open (the copies carry none of the embedded engine's
// collations), then runs `extraSql` on the copy. Returns SQLite's error text, empty when done.
inline std::string CopyForOdbcDriver(const std::string& seeded, const std::string& plain,
                                     std::initializer_list<const char*> tables, const std::string& extraSql = {}) {
  sqlite3* db = nullptr;
  if (sqlite3_open(plain.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot create " + plain;
  }
  // Only for reading the embedded file here.
  sqlite3_create_collation(
      db, "sqlserver_ci", SQLITE_UTF8, nullptr, [](void*, int n1, const void* a, int n2, const void* b) {
        const int r = sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b), n1 < n2 ? n1 : n2);
        return r != 0 ? r : n1 - n2;
      });
  std::string sql = "ATTACH DATABASE '" + seeded + "' AS seeded;";
  for (const char* t : tables) sql += std::string("CREATE TABLE ") + t + " AS SELECT * FROM seeded." + t + ";";
  sql += "DETACH DATABASE seeded;" + extraSql;
  char* msg = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  std::string error = rc == SQLITE_OK ? "" : (msg ? msg : "failed");
  sqlite3_free(msg);
  sqlite3_close(db);
  return error;
}

class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& c = ThreadContext::Current();
    c.SysDebug = false;
    c.OnErrorOnly = false;
    c.DictWebConfig = nullptr;
    c.DictShowText = nullptr;
    c.ConnectionString = db_.ConnectionString();
    obj_ = CreateObject("quillon.address");
  }
  ~LocationTest() override {
    if (raw_) sqlite3_close_v2(raw_);
  }
  void TearDown() override {
    ThreadContext::Current().SysDebug = false;
    ThreadContext::Current().OnErrorOnly = false;
  }

  // Calls a member through dispatch; `args` receive the by-reference write-backs.
  Variant Call(std::string_view member, std::vector<Variant>& args) {
    return obj_->Invoke(member, CallKind::Method, args);
  }
  Variant Call(std::string_view member, std::vector<Variant>&& args) { return Call(member, args); }
  std::string Field(const char* name) { return obj_->Invoke(name, CallKind::PropertyGet).ToString(); }
  void SetField(const char* name, const std::string& value) {
    std::vector<Variant> v{value};
    obj_->Invoke(name, CallKind::PropertyPut, v);
  }

  // Rows of a query on a connection of the test's own; null cells read as "NULL".
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    std::vector<std::vector<std::string>> rows;
    while (r && !r->Eof()) {
      std::vector<std::string> row;
      for (int i = 0; i < r->FieldCount(); ++i) {
        Variant v = r->Field(i);
        row.push_back(v.IsNull() ? "NULL" : v.ToString());
      }
      rows.push_back(std::move(row));
      r->MoveNext();
    }
    return rows;
  }
  std::vector<std::string> Row(const std::string& sql) {
    auto rows = Rows(sql);
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  std::string Value(const std::string& sql) {
    auto row = Row(sql);
    return row.empty() ? std::string("<no row>") : row[0];
  }
  int32_t Number(const std::string& sql) { return std::stoi(Value(sql)); }
  void Exec(const std::string& sql) {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    if (r) r->Close();
  }
  void SetConfig(const std::string& name, const std::string& value) {
    if (Value("SELECT count(*) FROM web_config WHERE global_config = '" + name + "'") != "0")
      Exec("UPDATE web_config SET setting = '" + value + "' WHERE global_config = '" + name + "'");
    else
      Exec("INSERT INTO web_config (global_config, setting) VALUES ('" + name + "', '" + value + "')");
  }
  int32_t LookupRef(const std::string& type, const std::string& code) {
    return Number(
        "SELECT l.lookup_ref FROM lookup l JOIN lookup_type t ON t.lookup_type_ref = l.lookup_type_ref "
        "WHERE t.lookup_type_code = '" +
        type + "' AND l.lookup_code = '" + code + "'");
  }
  int32_t MaxRef(const std::string& table, const std::string& column) {
    return Number("SELECT isNull(max(" + column + "), 0) FROM " + table);
  }

  // Raw SQLite on the database file, for triggers that make statements fail and for snapshots.
  void Raw(const std::string& sql) {
    sqlite3* db = RawOpen();
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    std::string m = msg ? msg : "";
    sqlite3_free(msg);
    ASSERT_EQ(rc, SQLITE_OK) << m;
  }
  // Makes every statement of `action` (INSERT, UPDATE) on `table` fail.
  void FailOn(const std::string& action, const std::string& table) {
    Raw("CREATE TRIGGER fail_" + table + "_" + action + " BEFORE " + action + " ON " + table +
        " BEGIN SELECT RAISE(ABORT, 'refused by test trigger'); END");
    db::ClearThreadPool();  // pooled connections see the new schema
  }

  Snapshot Snap() {
    sqlite3* db = RawOpen();
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    Snapshot s;
    for (const std::string& t : tables) {
      sqlite3_prepare_v2(db, ("SELECT rowid, * FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 1; i < sqlite3_column_count(st); ++i) {
          row += std::to_string(sqlite3_column_type(st, i)) + ":";
          row.append(reinterpret_cast<const char*>(sqlite3_column_blob(st, i))
                         ? reinterpret_cast<const char*>(sqlite3_column_blob(st, i))
                         : "",
                     static_cast<size_t>(sqlite3_column_bytes(st, i)));
          row += "|";
        }
        s[{t, sqlite3_column_int64(st, 0)}] = row;
      }
      sqlite3_finalize(st);
    }
    return s;
  }
  SeededDatabase db_;
  std::shared_ptr<Object> obj_;

 private:
  // One raw connection for the test's life.
  sqlite3* RawOpen() {
    if (raw_) return raw_;
    std::string path = db::ConnectionOption(db_.ConnectionString(), "Data Source");
    sqlite3_open_v2(path.c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(raw_, 2000);
    return raw_;
  }
  sqlite3* raw_ = nullptr;
};

}  // namespace quillon::testing
