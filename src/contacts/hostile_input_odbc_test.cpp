// Hostile texts through the address and telephone updates over the ODBC backend, against
// Debian's SQLite ODBC driver (registered as "SQLite3"), in the C locale and in C.UTF-8. That
// driver has no wide entry points, so any text the driver manager had to convert would lose
// every character its locale cannot encode to the low byte of the UTF-16 unit: U+0127 would
// end a quoted literal, U+015C become a backslash, U+0100 a NUL, and in C.UTF-8 a character
// beyond U+FFFF two stray bytes. Each call must store exactly what it was given or fail
// clearly, and no other row of any table may change.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "contacts/location_fixture.hpp"
#include "core/text.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::testing {
namespace {

const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "\xc4\xa7",                                        // U+0127: low byte 0x27 '
      "\xc8\xa7 '",                                      // U+0227
      "\xc5\x9c\\",                                      // U+015C: low byte 0x5C backslash
      "a\xc4\x80z",                                      // U+0100: low byte 0x00
      "\xf0\x9f\x90\xa7",                                // U+1F427: surrogates DC27, D83D
      "x\xc4\xa7, address1 = \xc4\xa7pwned\xc4\xa7 --",  // rewrites every location if cut
      "x\xf0\x9f\x90\xa7, town = \xf0\x9f\x90\xa7pwned --",
      "O'Brien \xc4\xa7' OR '1'='1",
      "'); DELETE FROM location; --",
      "\"quoted\" \\ back\\slash",
      "\xd0\xae\xd0\xbd\xd0\xb8 \xe2\x98\x83 \xf0\x9d\x84\x9e \xe4\xb8\xad",
      "tab\there\r\nline",
      std::string("nul\0byte", 8),
  };
  return texts;
}

// Every row of every table of a SQLite file, keyed by table and rowid.
Snapshot SnapFile(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  Snapshot s;
  for (const std::string& t : tables) {
    sqlite3_prepare_v2(db, ("SELECT rowid, * FROM \"" + t + "\"").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 1; i < sqlite3_column_count(st); ++i) {
        const char* blob = static_cast<const char*>(sqlite3_column_blob(st, i));
        row += std::to_string(sqlite3_column_type(st, i)) + ":";
        row.append(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
        row += "|";
      }
      s[{t, sqlite3_column_int64(st, 0)}] = row;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return s;
}

// One cell of the driver's file, as stored (bytes, not converted).
std::string Cell(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  std::string out = "<no row>";
  if (sqlite3_step(st) == SQLITE_ROW)
    out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0))
                   ? static_cast<const char*>(sqlite3_column_blob(st, 0))
                   : "",
               static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

struct Slot {
  size_t index;
  const char* column;
  size_t width;
  bool upper = false;
};
struct Operation {
  const char* member;
  std::vector<Variant> base;
  const char* table;
  const char* key;
  int64_t ref;  // the one row the call may change
  std::vector<Slot> slots;
};

class HostileOverOdbc : public LocationTest {
 protected:
  void SetUp() override {
    LocationTest::SetUp();
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    const char* old = std::setlocale(LC_ALL, nullptr);
    previousLocale_ = old ? old : "C";
    const std::string seeded = db::ConnectionOption(db_.ConnectionString(), "Data Source");
    plain_ = seeded + ".odbc";
    const std::string error = CopyForOdbcDriver(
        seeded, plain_,
        {"location", "individual_loc", "organisation_loc", "contact_loc", "member", "lookup", "lookup_type",
         "web_config", "telephone"},
        "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (901, 1, 1, '1', 'N');"
        "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (902, 1, 1, '2', "
        "'N');");
    ASSERT_EQ(error, "");
    odbc_ = "Driver=SQLite3;Database=" + plain_ + ";";
  }
  void TearDown() override {
    db::ClearThreadPool();
    if (!previousLocale_.empty()) std::setlocale(LC_ALL, previousLocale_.c_str());
    if (!plain_.empty()) std::remove(plain_.c_str());
    LocationTest::TearDown();
  }

  void Check(const Operation& op, const Slot& slot, const std::string& text) {
    SCOPED_TRACE(std::string(op.member) + " argument " + std::to_string(slot.index) + " = " + text.substr(0, 40));
    const Snapshot before = SnapFile(plain_);
    std::vector<Variant> args = op.base;
    args[slot.index] = text;
    ThreadContext::Current().ConnectionString = odbc_;
    bool failed = false;
    try {
      Call(op.member, args);
    } catch (const Error& e) {
      failed = true;
      EXPECT_NE(e.number(), 0);
      EXPECT_FALSE(e.description().empty());
    }
    const Snapshot after = SnapFile(plain_);
    const std::string where = std::string(" FROM ") + op.table + " WHERE " + op.key + " = " + std::to_string(op.ref);
    const std::string target = Key(op.table, std::stoll(Cell(plain_, "SELECT rowid" + where)));
    for (const std::string& key : Changed(before, after)) EXPECT_EQ(key, target) << "another row changed";
    const bool storable = text.find('\0') == std::string::npos && text::Length(text) <= slot.width;
    if (!storable) {
      EXPECT_TRUE(failed) << "stored a text its column cannot hold";
      EXPECT_EQ(Changed(before, after), std::set<std::string>{});
      return;
    }
    EXPECT_FALSE(failed);
    EXPECT_EQ(Cell(plain_, std::string("SELECT ") + slot.column + where), slot.upper ? text::UCase(text) : text);
  }

  std::string plain_, odbc_, previousLocale_;
};

TEST_F(HostileOverOdbc, StoresExactlyOrFailsInEveryLocale) {
  const Operation ops[] = {
      {"UpdateIndividualAddress",
       {3,          0,  "Flat", "", "7 Quay Street", "", "", "Manchester", "", "M3 3JE", "United Kingdom", 0, 0, 0,
        int16_t{0}, "", "",     "", false,           "", ""},
       "location",
       "location_ref",
       3,
       {{2, "display_name", 255},
        {4, "address1", 100},
        {5, "address2", 100},
        {6, "address3", 100},
        {7, "town", 100},
        {8, "county", 100},
        {9, "postcode", 20, true},
        {10, "country", 100}}},
      {"UpdateTelephoneNumber",
       {901, -1, -1, -1, "Blank", "Blank", "Blank", "", "", "", "Blank", ""},
       "telephone",
       "telephone_ref",
       901,
       {{4, "std_code", 20}, {5, "number", 40}, {6, "extension", 20}, {10, "comments", 2000}}},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(std::string("locale ") + locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    db::ClearThreadPool();  // the driver manager may read the character set when it connects
    for (const Operation& op : ops)
      for (const Slot& slot : op.slots)
        for (const std::string& text : HostileTexts()) Check(op, slot, text);
  }
}

}  // namespace
}  // namespace quillon::testing
