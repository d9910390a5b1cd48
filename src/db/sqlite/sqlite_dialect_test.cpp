// The SQL Server dialect on the embedded backend: each construct run against a real database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/sqlite/sqlite_test_support.hpp"
#include "core/regional.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

using testing::Rows;
using testing::Scalar;

// Builds an expected Date from calendar parts; time parts left out are zero, so D(2005, 1, 31) is
// midnight at the start of that day.
Date D(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return regional::ToSerial({y, m, d, h, mi, s}); }

// Each test starts from a fresh database with the same two telephone rows and three lookup rows,
// and many expected counts and identity values below rest on exactly these. A row added here
// shifts them: the next telephone_ref would no longer be 3, nor the next lookup_ref 4.
class Dialect : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Open(db_.ConnectionString());
    // One script of three batches split by GO. The two tables declare their key in different ways,
    // beside the column and as a named table constraint, so both forms of IDENTITY key pass
    // through the translator before any test runs.
    c_->Execute(
        "CREATE TABLE telephone (\r\n"
        "  telephone_ref int IDENTITY(1,1) NOT NULL PRIMARY KEY,\r\n"
        "  individual_ref int NULL,\r\n"
        "  std_code varchar(10) NULL,\r\n"
        "  [number] varchar(30) NULL,\r\n"
        "  extension varchar(10) NULL,\r\n"
        "  main_number char(1) NULL,\r\n"
        "  valid_from datetime NULL,\r\n"
        "  active bit NULL\r\n"
        ")\r\nGO\r\n"
        "CREATE TABLE lookup (lookup_ref int IDENTITY(1,1) NOT NULL, lookup_code varchar(20) NULL, "
        "lookup_full_desc varchar(100) NULL, CONSTRAINT pk_lookup PRIMARY KEY CLUSTERED (lookup_ref)) ON [PRIMARY]\r\n"
        "GO\r\n"
        "CREATE NONCLUSTERED INDEX ix_lookup_code ON lookup (lookup_code)\r\n");
    // Row 1 has every part of a number except the extension, which stays null, and a date with a
    // time of day.
    c_->Execute(
        "INSERT INTO telephone (individual_ref, std_code, number, extension, main_number, valid_from, active) "
        "VALUES (7, '0113', '496 0000', NULL, 'Y', '2005-01-31 14:30:05', 1)");
    // Row 2 has no std_code, for the tests of null, and its date is written with slashes, so the
    // fixture already needs the conversion of datetime texts on insert.
    c_->Execute(
        "INSERT INTO telephone (individual_ref, std_code, number, main_number, valid_from, active) "
        "VALUES (7, NULL, '555', 'N', '12/03/1980', 0)");
    // One INSERT gives lookup_ref 1 to FAX, 2 to TEL and 3 to uk. The code 'uk' is in lower case
    // so that the tests can look for 'UK' and still expect it. As the last insert of the set-up it
    // also fixes @@IDENTITY at 3.
    c_->Execute(
        "INSERT INTO lookup (lookup_code, lookup_full_desc) VALUES ('FAX', 'Fax'), ('TEL', 'Telephone'), ('uk', "
        "N'United Kingdom')");
  }

  std::vector<std::vector<Variant>> Q(std::string_view sql) { return Rows(*c_, sql); }
  Variant S(std::string_view sql) { return Scalar(*c_, sql); }

  // Declared before the connection because members are destroyed in reverse order: c_ lets go of
  // the database before db_ goes.
  testing::TempDatabase db_;
  std::unique_ptr<Connection> c_;
};

// The operands decide what '+' means: two texts are joined, and one number among them makes it an
// addition. '5' + individual_ref is therefore 5 + 7 = 12, while upper(number) + lower('X') +
// convert(varchar, individual_ref) is '555x7', since the convert makes the 7 a text. 10 - 2 + 1
// must give 9, which shows that the rewriting keeps the grouping from the left; 10 - (2 + 1) would
// be 7.
TEST_F(Dialect, PlusJoinsTextAndAddsNumbers) {
  struct Case {
    const char* sql;
    Variant expected;
  } cases[] = {
      // The telephone parts joined as the telephone form reads them.
      {"SELECT isNull(std_code,'') + '|' + isNull(number,'') + '|' +  isNull(extension,'') + '|' +  "
       "isNull(main_number,'') FROM telephone WHERE telephone_ref = 1",
       Variant("0113|496 0000||Y")},
      {"SELECT isNull(std_code,'') + '|' + isNull(number,'') FROM telephone WHERE telephone_ref = 2", Variant("|555")},
      {"SELECT 'a' + '|'", Variant("a|")},
      {"SELECT 1 + 2", Variant(int32_t{3})},
      {"SELECT individual_ref + 1 FROM telephone WHERE telephone_ref = 1", Variant(int32_t{8})},
      {"SELECT std_code + number FROM telephone WHERE telephone_ref = 1", Variant("0113496 0000")},
      // Null joined with anything is null.
      {"SELECT std_code + '|' FROM telephone WHERE telephone_ref = 2", Variant::Null()},
      // A numeric text added to a number is read as a number, as SQL Server converts it.
      {"SELECT '5' + individual_ref FROM telephone WHERE telephone_ref = 1", Variant(int32_t{12})},
      {"SELECT (SELECT count(*) FROM telephone) + 1", Variant(int32_t{3})},
      {"SELECT CASE WHEN main_number = 'Y' THEN 'main' ELSE 'other' END + ':' + number FROM telephone WHERE "
       "telephone_ref = 1",
       Variant("main:496 0000")},
      {"SELECT upper(number) + lower('X') + convert(varchar, individual_ref) FROM telephone WHERE telephone_ref = 2",
       Variant("555x7")},
      {"SELECT 2 * 3 + 1", Variant(int32_t{7})},
      {"SELECT 10 - 2 + 1", Variant(int32_t{9})},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.sql), c.expected) << c.sql;
}

// The int column makes this an addition, so '|' has to become a number and cannot. The query must
// fail with SQL Server's wording rather than count the text as 0, as SQLite's own '+' would.
TEST_F(Dialect, PlusOfTextAndNonNumericTextFailsLikeSqlServer) {
  try {
    S("SELECT individual_ref + '|' FROM telephone");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    EXPECT_NE(e.description().find("Conversion failed when converting the varchar value '|' to data type int"),
              std::string::npos)
        << e.description();
  }
}

// Lengths and positions count characters, not bytes: 'Zoë' is 3 long though UTF-8 stores it in 4
// bytes. LEN leaves out trailing blanks. SUBSTRING from 0 for 2 covers positions 0 and 1, and only
// position 1 exists, hence 'a'. CHARINDEX with a start of 4 still counts from the beginning of the
// text and gives 6. Function names inside string literals and comments must come through
// untouched.
TEST_F(Dialect, FunctionsAndLiterals) {
  struct Case {
    const char* sql;
    Variant expected;
  } cases[] = {
      {"SELECT isNull(NULL, 'x')", Variant("x")},
      {"SELECT ISNULL(std_code, 'none') FROM telephone WHERE telephone_ref = 2", Variant("none")},
      {"SELECT LEN('abc  ')", Variant(int32_t{3})},
      {"SELECT len(N'Zoë')", Variant(int32_t{3})},
      {"SELECT UPPER('straße é')", Variant("STRAßE É")},
      {"SELECT lower('ÀB')", Variant("àb")},
      {"SELECT LTRIM('  a ') + RTRIM(' b  ') + '|'", Variant("a  b|")},
      {"SELECT SUBSTRING('abcdef', 2, 3)", Variant("bcd")},
      {"SELECT SUBSTRING('abcdef', 0, 2)", Variant("a")},
      {"SELECT CHARINDEX('C', 'abcabc')", Variant(int32_t{3})},
      {"SELECT CHARINDEX('c', 'abcabc', 4)", Variant(int32_t{6})},
      {"SELECT CHARINDEX('z', 'abc')", Variant(int32_t{0})},
      {"SELECT LEFT('abcdef', 2) + RIGHT('abcdef', 2)", Variant("abef")},
      {"SELECT N'it''s'", Variant("it's")},
      {"SELECT [number] FROM [telephone] WHERE [telephone_ref] = 2", Variant("555")},
      {"SELECT count('X') FROM telephone", Variant(int32_t{2})},
      {"SELECT COUNT(*) AS cnt FROM telephone WHERE main_number = 'y'", Variant(int32_t{1})},
      {"SELECT convert(int, '42')", Variant(int32_t{42})},
      {"SELECT convert(int, 7.9)", Variant(int32_t{7})},
      {"SELECT CAST('12' AS int) + 1", Variant(int32_t{13})},
      {"SELECT convert(varchar(3), 'abcdef')", Variant("abc")},
      {"SELECT active FROM telephone WHERE telephone_ref = 1", Variant(true)},
      {"SELECT active FROM telephone WHERE telephone_ref = 2", Variant(false)},
      {"SELECT @@IDENTITY", Variant(int32_t{3})},  // the last insert of this connection: lookup row 3
      {"SELECT 'a''b' -- a comment with isNull( and '\r\n", Variant("a'b")},
      {"SELECT /* getdate() + 'x' */ 'kept'", Variant("kept")},
      {"SELECT 'isNull(a,b) + getdate()'", Variant("isNull(a,b) + getdate()")},
      {"SELECT lookup_full_desc FROM dbo.lookup WITH (NOLOCK) WHERE lookup_code = 'UK'", Variant("United Kingdom")},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide those after it; the SQL text is
  // printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(S(c.sql), c.expected) << c.sql;
}

TEST_F(Dialect, TopBecomesLimit) {
  // TOP stands at the front of a SELECT and LIMIT at its end, after ORDER BY, so the sort has to
  // come first: uk, TEL, FAX in descending order, of which two remain.
  auto rows = Q("SELECT TOP 2 lookup_code FROM lookup ORDER BY lookup_code DESC");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Variant("uk"));
  EXPECT_EQ(rows[1][0], Variant("TEL"));
  // The limit must stay inside the subquery. Applied to the outer SELECT it would limit the single
  // row of the count, and the result would be 3.
  EXPECT_EQ(S("SELECT count(*) FROM (SELECT TOP 1 lookup_ref FROM lookup) AS x"), Variant(int32_t{1}));
  // Inside IN the subquery's own ORDER BY chooses the row: the highest lookup_ref is 3, which is
  // uk.
  EXPECT_EQ(S("SELECT lookup_code FROM lookup WHERE lookup_ref IN (SELECT TOP 1 lookup_ref FROM lookup ORDER BY "
              "lookup_ref DESC)"),
            Variant("uk"));
}

TEST_F(Dialect, TextComparesWithoutCaseAndTrailingBlanks) {
  EXPECT_EQ(S("SELECT count(*) FROM lookup WHERE lookup_code = 'fax'"), Variant(int32_t{1}));
  // SQL Server pads the shorter text with blanks before it compares, so blanks at the end make no
  // difference.
  EXPECT_EQ(S("SELECT count(*) FROM lookup WHERE lookup_code = 'FAX   '"), Variant(int32_t{1}));
  EXPECT_EQ(S("SELECT count(*) FROM lookup WHERE lookup_code IN ('tel', 'UK')"), Variant(int32_t{2}));
  // A text that is only the beginning of the stored one is not equal to it.
  EXPECT_EQ(S("SELECT count(*) FROM lookup WHERE lookup_code = 'FA'"), Variant(int32_t{0}));
  // Ordering ignores letter case too: "FAX" < "TEL" < "uk".
  auto rows = Q("SELECT lookup_code FROM lookup ORDER BY lookup_code");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0], Variant("uk"));
}

// The counts are over FAX, TEL and uk. [FT]% takes the first two and [^F]% the last two; [a-f]%
// finds FAX because ranges ignore letter case as well. Without a wildcard the pattern must cover
// the whole text, so 'UK' matches and 'U' does not.
TEST_F(Dialect, LikeFollowsSqlServer) {
  struct Case {
    const char* pattern;
    int32_t count;
  } cases[] = {{"fax%", 1}, {"%E%", 1}, {"_EL", 1}, {"[FT]%", 2}, {"[^F]%", 2}, {"[a-f]%", 1}, {"UK", 1}, {"U", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(S(std::string("SELECT count(lookup_ref) FROM lookup WHERE lookup_code like '") + c.pattern + "'"),
              Variant(c.count))
        << c.pattern;
}

TEST_F(Dialect, BatchResultIsTheFirstStatementReturningRows) {
  // SET and UPDATE return no rows and are passed over, so the result belongs to the first SELECT.
  // It also sees the UPDATE before it, which shows that the statements run in order.
  auto r = c_->Execute(
      "SET NOCOUNT ON\r\nUPDATE lookup SET lookup_full_desc = 'Facsimile' WHERE lookup_code = 'FAX'\r\n"
      "SELECT lookup_full_desc FROM lookup WHERE lookup_code = 'FAX'\r\nSELECT 'second'");
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0), Variant("Facsimile"));
  r->MoveNext();
  // The rows of the second SELECT are not appended: after the one row of the first the result is
  // at its end.
  EXPECT_TRUE(r->Eof());
  // Statements after the first result still run.
  c_->Execute("SELECT 1\r\nDELETE FROM lookup WHERE lookup_code = 'TEL'");
  // Three lookup rows less TEL leaves two, although the caller took only the result of SELECT 1.
  EXPECT_EQ(S("SELECT count(*) FROM lookup"), Variant(int32_t{2}));
  // A batch without any query gives an empty result.
  EXPECT_TRUE(c_->Execute("SET NOCOUNT ON\r\nSET NOCOUNT OFF")->Eof());
  // ';' separates statements as well; a statement may span lines.
  EXPECT_EQ(S("UPDATE lookup\r\n  SET lookup_code = 'TEL'\r\n  WHERE lookup_code = 'uk'; SELECT count(*)\r\nFROM "
              "lookup\r\nWHERE lookup_code = 'tel'"),
            Variant(int32_t{1}));
}

TEST_F(Dialect, ScopeIdentityIsTheLastInsertOfTheBatch) {
  // The fixture holds two telephone rows, so the insert in this batch gets 3.
  EXPECT_EQ(S("SET NOCOUNT ON\r\nINSERT INTO telephone (number) VALUES ('1')\r\nSELECT SCOPE_IDENTITY() as IDENT"),
            Variant(int32_t{3}));
  auto r = c_->Execute(
      "SET NOCOUNT ON\r\nINSERT INTO lookup (lookup_code) VALUES ('X')\r\nSELECT SCOPE_IDENTITY() as IDENT");
  // The fourth lookup row, read by its column alias. The batch that follows inserts nothing and
  // must give null although this connection has just inserted, so the value belongs to the batch
  // and not to the connection, unlike @@IDENTITY.
  EXPECT_EQ(r->Field("IDENT"), Variant(int32_t{4}));
  // No insert in the batch: null, as in SQL Server.
  EXPECT_TRUE(S("SELECT SCOPE_IDENTITY()").IsNull());
  // A failing insert leaves the batch with an error and no row.
  c_->Execute("CREATE TABLE strict_t (id int IDENTITY(1,1) PRIMARY KEY, name varchar(5) NOT NULL)");
  // The NOT NULL failure must end the batch. If the last SELECT still ran, the caller would
  // receive a result instead of an error.
  EXPECT_THROW(
      c_->Execute("SET NOCOUNT ON\r\nINSERT INTO strict_t (name) VALUES (NULL)\r\nSELECT SCOPE_IDENTITY() as IDENT"),
      Error);
  EXPECT_EQ(S("SELECT count(*) FROM strict_t"), Variant(int32_t{0}));
}

// The view has to give the type as the script wrote it, not as SQLite stores it: telephone_ref is
// reported as int although an identity column becomes INTEGER PRIMARY KEY. Table and column names
// are matched without letter case, as with TELEPHONE and Valid_From.
TEST_F(Dialect, InformationSchemaColumnsReportsSqlServerTypes) {
  struct Case {
    const char* table;
    const char* column;
    const char* type;
  } cases[] = {{"telephone", "telephone_ref", "int"},   {"telephone", "std_code", "varchar"},
               {"TELEPHONE", "Valid_From", "datetime"}, {"telephone", "main_number", "char"},
               {"telephone", "active", "bit"},          {"lookup", "lookup_ref", "int"}};
  for (const Case& c : cases)
    EXPECT_EQ(S(std::string("SELECT data_type FROM information_schema.columns WHERE table_name = '") + c.table +
                "' AND column_name = '" + c.column + "'"),
              Variant(c.type))
        << c.table << "." << c.column;
  // An unknown column gives no rows, not an error, so callers can use the query to test whether a
  // column exists.
  EXPECT_TRUE(c_->Execute("SELECT data_type FROM information_schema.columns WHERE table_name = 'telephone' AND "
                          "column_name = 'nothing'")
                  ->Eof());
  // The length comes from the declaration varchar(10), read here through a table alias and
  // upper-case names.
  EXPECT_EQ(S("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS c WHERE c.TABLE_NAME = 'telephone' AND "
              "c.COLUMN_NAME = 'std_code'"),
            Variant(int32_t{10}));
}

// All these forms must end up as the same stored date whether they arrive by UPDATE or by INSERT.
// Slashes are read day first, so '31/01/2005' is 31 January. A text without a time means midnight,
// and the empty text is 1 January 1900, SQL Server's zero date.
TEST_F(Dialect, DatetimeColumnsAcceptWhatSqlServerAccepts) {
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"2005-01-31", D(2005, 1, 31)},
      {"2005-01-31 14:30:05", D(2005, 1, 31, 14, 30, 5)},
      {"2005-01-31T14:30", D(2005, 1, 31, 14, 30)},
      {"20050131", D(2005, 1, 31)},
      {"31/01/2005", D(2005, 1, 31)},
      {"31/01/2005 09:15:00", D(2005, 1, 31, 9, 15)},
      {"12-Mar-1980", D(1980, 3, 12)},
      {"12 March 1980", D(1980, 3, 12)},
      {"", D(1900, 1, 1)},
  };
  for (const Case& c : cases) {
    c_->Execute(std::string("UPDATE telephone SET valid_from = '") + c.text + "' WHERE telephone_ref = 2");
    EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE telephone_ref = 2"), Variant(c.expected)) << c.text;
    c_->Execute(std::string("INSERT INTO telephone (number, valid_from) VALUES ('d', '") + c.text + "')");
    // Identity values only grow, so the highest telephone_ref is the row inserted just before.
    EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE telephone_ref = (SELECT max(telephone_ref) FROM telephone)"),
              Variant(c.expected))
        << c.text;
  }
}

TEST_F(Dialect, ImpossibleDatesAreRejected) {
  // Well-formed texts that name no real day are here next to plain nonsense. February 2004 has 29
  // days, so the 30th is refused even in a leap year instead of rolling over into March.
  for (const char* text : {"31/02/2001", "2001-13-01", "not a date", "30/02/2004", "2004-02-30 10:00:00"}) {
    for (const std::string& sql :
         {std::string("UPDATE telephone SET valid_from = '") + text + "' WHERE telephone_ref = 1",
          std::string("INSERT INTO telephone (number, valid_from) VALUES ('x', '") + text + "')"}) {
      try {
        c_->Execute(sql);
        ADD_FAILURE() << "accepted: " << sql;
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::kDatabase);
        EXPECT_NE(e.description().find("Conversion failed when converting date and/or time from character string."),
                  std::string::npos)
            << e.description();
      }
    }
  }
  // Nothing was changed or added.
  EXPECT_EQ(S("SELECT count(*) FROM telephone"), Variant(int32_t{2}));
  // Row 1 still has the fixture's value to the second, so none of the refused updates wrote
  // anything.
  EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE telephone_ref = 1"), Variant(D(2005, 1, 31, 14, 30, 5)));
}

// The joined text is not known until the statement runs, so a check of literals alone would miss
// it. The same rules must hold at the time of writing: '2001-' + '02-03' is stored as 3 February
// and '2001-' + '02-30' is refused.
TEST_F(Dialect, DatetimeExpressionsAreConvertedWhenStored) {
  // An expression (here a joined text) is converted when the row is written.
  c_->Execute("UPDATE telephone SET valid_from = '2001-' + '02-03' WHERE telephone_ref = 1");
  EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE telephone_ref = 1"), Variant(D(2001, 2, 3)));
  EXPECT_THROW(c_->Execute("UPDATE telephone SET valid_from = '2001-' + '02-30' WHERE telephone_ref = 1"), Error);
  // INSERT ... SELECT has no VALUES list, so the date text reaches the column as a result of the
  // query and needs the conversion there.
  c_->Execute("INSERT INTO telephone (number, valid_from) SELECT 'copy', '1999-12-31'");
  EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE number = 'copy'"), Variant(D(1999, 12, 31)));
}

TEST_F(Dialect, GetDateIsLocalServerTime) {
  // Fixes the time for the whole test, so that getdate() can be compared for equality, both stored
  // in a column and selected directly.
  regional::ScopedClock clock(D(2020, 6, 15, 23, 30, 0));
  c_->Execute("UPDATE telephone SET valid_from = getdate() WHERE telephone_ref = 1");
  EXPECT_EQ(S("SELECT valid_from FROM telephone WHERE telephone_ref = 1"), Variant(D(2020, 6, 15, 23, 30, 0)));
  EXPECT_EQ(S("SELECT GETDATE()"), Variant(D(2020, 6, 15, 23, 30, 0)));
  // Row 1 was just set to the fixed time and is not less than itself; only row 2, dated 1980,
  // counts.
  EXPECT_EQ(S("SELECT count(*) FROM telephone WHERE valid_from IS NULL OR valid_from < getDate()"),
            Variant(int32_t{1}));
}

TEST_F(Dialect, DateComparisonsAndOrdering) {
  // Removes the time of day from row 1; with 14:30:05 it would not equal the bare date
  // '2005-01-31'.
  c_->Execute("UPDATE telephone SET valid_from = '2005-01-31' WHERE telephone_ref = 1");
  struct Case {
    const char* where;
    int32_t count;
  } cases[] = {
      {"valid_from = '2005-01-31'", 1},          {"valid_from = '31/01/2005'", 1},
      {"valid_from >= '20050131'", 1},           {"valid_from < '1 Feb 2005'", 2},
      {"'2005-01-31 00:00:00' = valid_from", 1}, {"valid_from BETWEEN '1980-03-12' AND '2005-01-30'", 1},
      {"valid_from > '2005-01-31'", 0},
  };
  // The literal must be converted to a date before it is compared, on whichever side it stands.
  // Compared as text, '31/01/2005' or '20050131' would not equal the stored form. Row 2 lies in
  // 1980, so '< 1 Feb 2005' finds both rows and the BETWEEN, which ends one day before row 1,
  // finds only row 2.
  for (const Case& c : cases)
    EXPECT_EQ(S(std::string("SELECT count(*) FROM telephone WHERE ") + c.where), Variant(c.count)) << c.where;
  auto rows = Q("SELECT telephone_ref FROM telephone ORDER BY valid_from DESC");
  EXPECT_EQ(rows[0][0], Variant(int32_t{1}));
}

TEST_F(Dialect, ConvertStyles) {
  // Hour, minute and second all differ, so a mix-up between them would show in styles 108, 113 and
  // 120.
  c_->Execute("UPDATE telephone SET valid_from = '2005-01-01 14:05:09' WHERE telephone_ref = 1");
  struct Case {
    int style;
    const char* expected;
  } cases[] = {{106, "01 Jan 2005"},
               {103, "01/01/2005"},
               {112, "20050101"},
               {120, "2005-01-01 14:05:09"},
               {101, "01/01/2005"},
               {108, "14:05:09"},
               {113, "01 Jan 2005 14:05:09:000"}};
  for (const Case& c : cases)
    EXPECT_EQ(S("SELECT convert(varchar, valid_from, " + std::to_string(c.style) +
                ") FROM telephone WHERE telephone_ref = 1"),
              Variant(c.expected))
        << c.style;
  // Row 2 is the only one without a std_code and it has a date, so no row matches. The value is
  // then Empty, which is distinct from the Null of a row whose column is null.
  EXPECT_TRUE(S("SELECT convert(varchar, valid_from, 106) FROM telephone WHERE std_code IS NULL AND valid_from IS NULL")
                  .IsEmpty());
  // Style 103 reads the day first; 25 cannot be a month.
  EXPECT_EQ(S("SELECT convert(datetime, '25/12/2010', 103)"), Variant(D(2010, 12, 25)));
  EXPECT_THROW(S("SELECT convert(datetime, '31/02/2010', 103)"), Error);
  EXPECT_THROW(S("SELECT convert(int, 'abc')"), Error);
}

// DATEDIFF counts the unit boundaries between the two times, not the time elapsed. Two seconds
// across midnight are 1 day, while 23 hours and 59 minutes within one day are 0. 31 January to 1
// February is 1 month. When the second date is the earlier one the result is negative: 3 January
// back to 1 January is -2, whatever the hours.
TEST_F(Dialect, DateDiffCountsBoundaries) {
  struct Case {
    const char* unit;
    const char* a;
    const char* b;
    int32_t expected;
  } cases[] = {
      {"d", "2005-01-01 23:59:59", "2005-01-02 00:00:01", 1},
      {"d", "2005-01-03 00:00:00", "2005-01-01 23:00:00", -2},
      {"dd", "2005-01-01", "2005-01-01 23:59:00", 0},
      {"day", "2004-02-28", "2004-03-01", 2},
      {"m", "2005-01-31", "2005-02-01", 1},
      {"month", "2004-12-15", "2005-03-01", 3},
      {"yy", "2004-12-31", "2005-01-01", 1},
      {"year", "2005-01-01", "2005-12-31", 0},
      {"hh", "2005-01-01 10:59", "2005-01-01 11:00", 1},
      {"mi", "2005-01-01 10:59:59", "2005-01-01 11:00:00", 1},
  };
  // The unit is put in without quotes because DATEDIFF takes it as a keyword, not as a text.
  for (const Case& c : cases)
    EXPECT_EQ(S(std::string("SELECT DATEDIFF(") + c.unit + ", '" + c.a + "', '" + c.b + "')"), Variant(c.expected))
        << c.unit << " " << c.a << " " << c.b;
}

TEST_F(Dialect, DateDiffPurgeKeepsYesterday) {
  // Ten minutes past midnight makes the two rules differ: both rows are a little over 24 hours
  // old, but one lies two midnights back and the other only one.
  regional::ScopedClock clock(D(2020, 6, 15, 0, 10, 0));
  c_->Execute("UPDATE telephone SET valid_from = '2020-06-13 23:59:00' WHERE telephone_ref = 1");  // two days ago
  c_->Execute("UPDATE telephone SET valid_from = '2020-06-14 00:00:00' WHERE telephone_ref = 2");  // yesterday
  // Counted from today, row 1 gives -2 and is deleted, row 2 gives -1 and stays.
  c_->Execute("DELETE FROM telephone WHERE DATEDIFF(d,GETDATE(),valid_from) <= -2 ");
  auto rows = Q("SELECT telephone_ref FROM telephone");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Variant(int32_t{2}));
}

TEST_F(Dialect, UnsupportedConstructsFailNamingThem) {
  struct Case {
    const char* sql;
    const char* names;
  } cases[] = {
      {"DECLARE @t TABLE (n int)", "table variables"},
      {"DECLARE c CURSOR FOR SELECT 1", "cursors"},
      {"DECLARE @u uniqueidentifier", "uniqueidentifier"},
      {"WHILE 1 = 0 SELECT 1", "WHILE"},
      {"BEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2 END CATCH", "TRY"},
      {"IF 1 = 0 RAISERROR('x', 16, 1)", "RAISERROR"},
      {"RETURN", "RETURN"},
      {"SELECT @@ERROR", "@@ERROR"},
      {"DECLARE @s varchar(10) = '' SELECT @s = @s + lookup_code FROM lookup", "reads it"},
      {"DECLARE @n int UPDATE lookup SET @n = lookup_ref", "UPDATE ... SET @n"},
      {"DECLARE @n int = 1 SELECT TOP (@n) * FROM lookup", "TOP"},
      // A routine's parameters are not the batch's variables.
      {"CREATE PROCEDURE nosuch @a int AS SELECT @a", "CREATE PROCEDURE nosuch"},
      {"SELECT * FROM #tmp", "#name"},
      {"SET DATEFORMAT dmy", "SET DATEFORMAT"},
      {"SELECT TOP 10 PERCENT * FROM lookup", "PERCENT"},
      {"SELECT valid_from - valid_from FROM telephone", "datetime arithmetic"},
      {"SELECT PATINDEX('%b%', 'abc')", "PATINDEX"},
      {"SELECT lookup_code FROM lookup OPTION (RECOMPILE)", "OPTION"},
      {"UPDATE t SET number = l.lookup_code FROM telephone t LEFT JOIN lookup l ON l.lookup_ref = t.individual_ref",
       "UPDATE ... FROM with an outer join"},
      {"SELECT lookup_code INTO lookup_copy FROM lookup", "SELECT ... INTO"},
      {"FETCH NEXT FROM c", "cursors"},
      {"RAISERROR('x', 16, 1)", "RAISERROR"},
      {"SELECT DISTINCT TOP 1 WITH TIES lookup_code FROM lookup ORDER BY lookup_code", "DISTINCT TOP ... WITH TIES"},
      {"EXEC usp_nothing", "EXEC"},
      {"SELECT convert(varchar, getdate(), 999)", "style 999"},
      {"SELECT DATEDIFF(xx, getdate(), getdate())", "DATEDIFF unit xx"},
      {"SELECT ?", "parameter marker"},
      // SQLite's own statements (ATTACH and VACUUM INTO below) change how the file is kept.
      {"PRAGMA writable_schema = ON", "PRAGMA"},
      {"pragma journal_mode = DELETE", "pragma"},
      {"DETACH a", "DETACH"},
      {"REINDEX", "REINDEX"},
      {"ANALYZE", "ANALYZE"},
  };
  for (const Case& c : cases) {
    try {
      c_->Execute(c.sql);
      ADD_FAILURE() << "ran: " << c.sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kNotSupported) << c.sql << ": " << e.description();
      EXPECT_NE(e.description().find(c.names), std::string::npos) << c.sql << ": " << e.description();
    }
  }
}

TEST_F(Dialect, SqliteStatementsNamingFilesAreRefusedAndWriteNoneButChecksRun) {
  // Both targets lie beside the test database, in a directory that exists, so a missing directory
  // cannot be the reason why no file appears.
  const std::filesystem::path dir = std::filesystem::path(db_.Path()).parent_path();
  const std::string attached = (dir / "attached.db").string(), copy = (dir / "copy.db").string();
  for (const std::string& sql : {"ATTACH DATABASE '" + attached + "' AS a", "VACUUM INTO '" + copy + "'"})
    EXPECT_EQ(quillon::testing::ErrorNumber([&] { c_->Execute(sql); }), err::kNotSupported) << sql;
  EXPECT_FALSE(std::filesystem::exists(attached));
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The checks and the change counter only read, and run.
  EXPECT_EQ(S("PRAGMA integrity_check"), Variant("ok"));
  EXPECT_EQ(S("pragma quick_check"), Variant("ok"));
  // The counter has no fixed value, so only its type is checked.
  EXPECT_TRUE(S("PRAGMA data_version").IsNumeric());
}

TEST_F(Dialect, SyntaxAndEngineErrorsAreDatabaseErrors) {
  // Nesting this deep must end in an ordinary error; a parser that calls itself once per
  // parenthesis without a limit would exhaust the stack and take the process with it.
  const std::string deep = "SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string chain = "SELECT lookup_code";
  // A long chain has no parentheses but still builds an expression tree about 20000 levels deep,
  // since each '+' takes the whole sum before it as its left side.
  for (int i = 0; i < 20000; ++i) chain += " + lookup_code";
  // The last two entries point into deep and chain, which must stay alive and unchanged while the
  // loop runs.
  for (const char* sql : {"SELECT * FROM no_such_table", "SELECT 'unclosed", "SELECT (1", "SELEC 1",
                          "INSERT INTO lookup (no_such_column) VALUES (1)", deep.c_str(), chain.c_str()}) {
    try {
      c_->Execute(sql);
      ADD_FAILURE() << "ran: " << sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase) << sql;
      EXPECT_EQ(e.source(), "quillon.db.sqlite") << sql;
      EXPECT_FALSE(e.description().empty());
    }
  }
  try {
    c_->Execute("SELECT * FROM no_such_table");
  } catch (const Error& e) {
    // The whole text is compared to hold the format SqliteError gives: SQLite's message followed
    // by the result code, here 1 for SQLITE_ERROR.
    EXPECT_EQ(e.description(), "no such table: no_such_table (code 1)");
  }
  // Ordinary nesting has to keep working beside the limit.
  EXPECT_EQ(S("SELECT ((1 + 2))"), Variant(int32_t{3}));
}

// Only a static cursor knows its number of rows. The default cursor answers -1, so -1 means
// unknown and must not be read as none, which is 0.
TEST_F(Dialect, StaticCursorCountsRows) {
  auto r = c_->Execute("SELECT lookup_ref FROM lookup", Cursor::Static);
  EXPECT_EQ(r->RowCount(), 3);
  auto f = c_->Execute("SELECT lookup_ref FROM lookup");
  EXPECT_EQ(f->RowCount(), -1);
  EXPECT_EQ(c_->Execute("SELECT lookup_ref FROM lookup WHERE 1=0", Cursor::Static)->RowCount(), 0);
}

TEST_F(Dialect, FieldsByNameAndPosition) {
  // Positions count from 0 and names are matched without letter case, so 'LR' finds lr and
  // position 1 is lfd.
  auto r = c_->Execute("SELECT lookup_ref AS lr, lookup_full_desc AS lfd FROM lookup ORDER BY lookup_ref");
  EXPECT_EQ(r->FieldCount(), 2);
  EXPECT_EQ(r->FieldName(1), "lfd");
  EXPECT_EQ(r->Field("LR"), Variant(int32_t{1}));
  EXPECT_EQ(r->Field(1), Variant("Fax"));
  try {
    r->Field("nope");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3265);
  }
  // With two columns the valid positions are 0 and 1.
  EXPECT_THROW(r->Field(2), Error);
  // A number beyond 32 bits reads as a Double.
  EXPECT_EQ(S("SELECT 3000000000"), Variant(3000000000.0));
  EXPECT_EQ(S("SELECT 1.5"), Variant(1.5));
}

TEST_F(Dialect, SchemaScriptWithGoBatches) {
  // The third batch names neither web_text_ref nor inserted: the identity and the getdate()
  // default must fill them, or NOT NULL would refuse the row.
  c_->Execute(
      "CREATE TABLE web_text (\r\n  web_text_ref int IDENTITY(1,1) NOT NULL,\r\n  web_text_area varchar(50) NOT "
      "NULL,\r\n"
      "  web_text nvarchar(max) NULL,\r\n  inserted datetime NOT NULL DEFAULT getdate(),\r\n"
      "  CONSTRAINT PK_web_text PRIMARY KEY CLUSTERED (web_text_ref)\r\n)\r\nGO\r\n"
      "CREATE UNIQUE INDEX ix_web_text ON dbo.web_text (web_text_area)\r\nGO\r\n"
      "INSERT INTO web_text (web_text_area, web_text) VALUES ('General', 'Hello')\r\nGO\r\n");
  auto rows = Q("SELECT web_text_ref, web_text, inserted FROM web_text WHERE web_text_area = 'GENERAL'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Variant(int32_t{1}));
  EXPECT_EQ(rows[0][1], Variant("Hello"));
  // The clock is not fixed here, so only the type is checked. The default is written by SQLite's
  // own strftime and must still read back as a Date.
  EXPECT_EQ(rows[0][2].type(), VarType::Date);
  // The unique index compares like the column: without letter case.
  EXPECT_THROW(c_->Execute("INSERT INTO web_text (web_text_area) VALUES ('general')"), Error);
}

// Texts compare without letter case everywhere, yet a text column compared with a value still
// searches its index (the column's own collation is the comparison's).
TEST_F(Dialect, TextColumnLookupsKeepTheirIndex) {
  for (const char* where : {"lookup_code = 'tel'", "'TEL' = lookup_code", "lookup_code = upper('tel') + ''",
                            "lookup_code IN ('tel', 'fax')", "lookup_code BETWEEN 'T' AND 'TZ'"}) {
    const std::string sql = std::string("SELECT lookup_ref FROM lookup WHERE ") + where;
    std::string plan;
    // The last column of each EXPLAIN QUERY PLAN row holds the readable description of the step.
    for (const auto& row : Q("EXPLAIN QUERY PLAN " + sql)) plan += row.back().AsString() + "\n";
    // The index is covering because the query needs nothing else: it holds lookup_code, and
    // lookup_ref is the row id, which SQLite keeps in every index entry.
    EXPECT_NE(plan.find("USING COVERING INDEX ix_lookup_code"), std::string::npos) << where << "\n" << plan;
    // Using the index is not enough; the rewritten comparison must also still find its row, TEL in
    // each case.
    EXPECT_FALSE(Q(sql).empty()) << where;
  }
}

}  // namespace
}  // namespace quillon::db::sqlite
