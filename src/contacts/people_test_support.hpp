// Test helper for the name, party and telephone tests: a seeded database, an `address` object
// called through dispatch as a page calls it, and plain reads of what was stored.
#pragma once

#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <memory>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::people_test {

class AddressTest : public ::testing::Test {
 protected:
  // Calls a member of the object with the arguments given; by-reference arguments come back
  // in `args`.
  Variant Call(const std::string& member, std::vector<Variant>& args) {
    return addr_->Invoke(member, CallKind::Method, args);
  }
  Variant Call(const std::string& member, std::vector<Variant>&& args) {
    std::vector<Variant> a = std::move(args);
    return Call(member, a);
  }
  std::string LastSql() { return addr_->Invoke("LastSql", CallKind::PropertyGet).ToString(); }

  // The first column of the first row, as the database gives it (Empty when there is no row).
  Variant Value(const std::string& sql) {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    Variant v;
    if (r && !r->Eof()) v = r->Field(0);
    if (r) r->Close();
    c->Close();
    return v;
  }
  // A column as text; "(null)" for null and "(none)" when there is no row.
  std::string Text(const std::string& sql) {
    Variant v = Value(sql);
    if (v.IsEmpty()) return "(none)";
    if (v.IsNull()) return "(null)";
    return v.ToString();
  }
  void Exec(const std::string& sql) {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    if (r) r->Close();
    c->Close();
  }
  // Every row of a table in key order, each as "column=value|...": a snapshot to compare.
  std::vector<std::string> Rows(const std::string& table, const std::string& key) {
    auto c = db_.Open();
    auto r = c->Execute("SELECT * FROM " + table + " ORDER BY " + key);
    std::vector<std::string> rows;
    for (; r && !r->Eof(); r->MoveNext()) {
      std::string row;
      for (int i = 0; i < r->FieldCount(); ++i) {
        Variant v = r->Field(i);
        row += r->FieldName(i) + "=" + (v.IsNull() ? std::string("(null)") : v.ToString()) + "|";
      }
      rows.push_back(row);
    }
    if (r) r->Close();
    c->Close();
    return rows;
  }

  testing::SeededDatabase db_;
  std::shared_ptr<Object> addr_ = CreateObject("quillon.address");
};

// Error number of a failing call, 0 when it succeeded.
template <class F>
int ErrorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace quillon::people_test
