// The statement builder: how each kind of value is written, how INSERT and UPDATE texts are
// put together, and the refusals of texts a column cannot hold.
#include "data/statement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::CaughtError;

// The first member follows a present value; the second stands in whole for a missing one. Here
// nothing follows a value, because the UPDATE builder writes the commas between clauses itself.
constexpr sql::Tokens kSet{"", "Null"};

// One value written into a fresh INSERT. The expected text includes whatever follows the value, so
// a wrong separator or closing fails the case as surely as a wrong value.
struct ValueCase {
  const char* what;
  std::function<void(sql::Statement&)> add;
  const char* written;  // the value as it follows "VALUES ("
};

// By default a value ends in ", " and waits for the next one, so most expected texts stop in
// mid-list. A caller's last value has to bring its own closing bracket.
TEST(Statement, WritesEachValueByItsRule) {
  const ValueCase cases[] = {
      {"text quoted, apostrophes doubled", [](auto& s) { s.Text("c", "O'Neill"); }, "'O''Neill', "},
      {"empty text is the null token", [](auto& s) { s.Text("c", ""); }, "null, "},
      {"the statement's own null token and closing",
       [](auto& s) {
         // The text is empty, so ")" goes unused and the second member is written alone: "null) ",
         // not "null) )".
         s.Text("c", "", {")", "null) "});
       },
       "null) "},
      {"closing after a present value",
       [](auto& s) {
         // The same tokens as in the case above, now with a present value: 'x' takes the first
         // member and the null token is left out.
         s.Text("c", "x", {")", "null) "});
       },
       "'x')"},
      {"trimmed", [](auto& s) { s.Text("c", "  a b  ", {}, {.trim = true}); }, "'a b', "},
      {"blanks only are a value, trimmed to nothing", [](auto& s) { s.Text("c", "  ", {}, {.trim = true}); }, "'', "},
      {"trimmed, then upper-cased", [](auto& s) { s.Text("c", " ls1 1aa ", {}, {.trim = true, .upper = true}); },
       "'LS1 1AA', "},
      {"untrimmed unless asked", [](auto& s) { s.Text("c", " a "); }, "' a ', "},
      {"Quote writes an empty text too", [](auto& s) { s.Quote("c", ""); }, "'', "},
      {"reference", [](auto& s) { s.Number("c", 42); }, "42, "},
      {"reference 0 is null",
       [](auto& s) {
         // Number treats 0 and below as no reference and writes the second member as it is spelt;
         // Whole, further down, has no such rule.
         s.Number("c", 0, {", ", "Null, "});
       },
       "Null, "},
      {"negative reference is null", [](auto& s) { s.Number("c", -1); }, "null, "},
      {"Whole writes any number", [](auto& s) { s.Whole("c", -3, ") "); }, "-3) "},
      {"getdate() is the clock token", [](auto& s) { s.Date("c", "GETDATE()", {}, "GetDate()"); }, "GetDate(), "},
      {"the clock token as the statement spells it",
       [](auto& s) {
         // The argument is matched without regard to case, but the text written is the last
         // parameter, followed here by the bare comma of the first member.
         s.Date("c", "getdate()", {",", "Null,"}, "getdate()");
       },
       "getdate(),"},
      {"a date text is quoted", [](auto& s) { s.Date("c", "2024-01-15", {}, "GetDate()"); }, "'2024-01-15', "},
      {"getdate() with a blank is a date text", [](auto& s) { s.Date("c", "getdate() ", {}, "GetDate()"); },
       "'getdate() ', "},
      {"an empty date is null", [](auto& s) { s.Date("c", "", {}, "GetDate()"); }, "null, "},
      {"a literal as given", [](auto& s) { s.Literal("c", "'Y'", ")"); }, "'Y')"},
  };
  for (const ValueCase& c : cases) {
    sql::Statement s = sql::Statement::Insert("INSERT INTO t");
    c.add(s);
    EXPECT_EQ(s.Sql(), std::string("INSERT INTO t (c) VALUES (") + c.written) << c.what;
  }
}

TEST(Statement, InsertPairsColumnsWithValuesAndKeepsItsSeparators) {
  sql::Statement s = sql::Statement::Insert("INSERT INTO organisation_loc");
  // ColumnSeparator changes just the gap after the column added last:
  // "organisation_ref,differentiator" closes up, while later columns return to ", ". The values
  // list keeps its own separators.
  s.Whole("organisation_ref", 7).ColumnSeparator(",");
  s.Quote("differentiator", "Head office").Number("type", 0).Literal("valid_from", "getdate()");
  s.Text("comments", "", {")", "NULL)"});
  EXPECT_EQ(s.Sql(),
            "INSERT INTO organisation_loc (organisation_ref,differentiator, type, valid_from, comments) VALUES (7, "
            "'Head office', null, getdate(), NULL)");
}

TEST(Statement, UpdateJoinsItsClauses) {
  sql::Statement s = sql::Statement::Update("UPDATE telephone SET ");
  // A new UPDATE already holds its opening text, yet counts as empty until a clause is added.
  EXPECT_TRUE(s.empty());
  // The column name is written as given. Its leading blank joins the one that ends "SET ", which
  // gives the two blanks in the expected text.
  s.Number(" individual_ref", 0, kSet).Text("number", " 496 0000 ", kSet, {.trim = true});
  s.Literal("main_number", "'Y'", {});
  EXPECT_FALSE(s.empty());
  EXPECT_EQ(s.Sql(), "UPDATE telephone SET  individual_ref = Null, number = '496 0000', main_number = 'Y'");
}

TEST(Statement, RefusesWhatAColumnCannotHold) {
  constexpr const char* kSource = "quillon.test";
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;  // empty: accepted
  };
  // The first two members open the message ("Op: Arg is ..."), the third is the width in
  // characters, and the last becomes the error's source.
  const sql::Limit three{"Op", "Arg", 3, kSource};
  const sql::Limit nulOnly{"Op", "Arg", 0, kSource};
  // The NUL cases build their strings with an explicit length, since a plain literal would end at
  // the NUL. The two-byte characters make six bytes but three characters, so they fit a width of
  // 3.
  const Case cases[] = {
      {"fits", [&] { sql::CheckText(three, "abc"); }, ""},
      {"counted in characters, not bytes", [&] { sql::CheckText(three, "\xc3\xa9\xc3\xa9\xc3\xa9"); }, ""},
      {"too long", [&] { sql::CheckText(three, "abcd"); }, "Op: Arg is 4 characters long; its column holds at most 3"},
      {"NUL", [&] { sql::CheckText(three, std::string("a\0b", 3)); },
       "Op: Arg holds a NUL character, which cannot be stored"},
      {"width 0 bounds nothing", [&] { sql::CheckText(nulOnly, std::string(5000, 'x')); }, ""},
      {"width 0 still refuses a NUL", [&] { sql::CheckText(nulOnly, std::string(1, '\0')); },
       "Op: Arg holds a NUL character, which cannot be stored"},
      {"NUL refusal in the caller's words",
       [&] { sql::RefuseNul(std::string(1, '\0'), "The text given for X", ".", kSource); },
       "The text given for X holds a NUL character, which cannot be stored."},
      {"the builder checks the text as stored (trimmed)",
       [&] { sql::Statement::Insert("t").Text("c", "  abc  ", {}, {.trim = true, .limit = &three}); }, ""},
      {"the builder refuses a stored text too long",
       [&] { sql::Statement::Insert("t").Quote("c", "abcd", ", ", {.limit = &three}); },
       "Op: Arg is 4 characters long; its column holds at most 3"},
  };
  for (const Case& c : cases) {
    // A call that raises nothing comes back as error number 0, which is how the accepted cases are
    // told apart.
    const Error e = CaughtError(c.call);
    if (*c.message == '\0') {
      EXPECT_EQ(e.number(), 0) << c.what << ": " << e.description();
      continue;
    }
    EXPECT_EQ(e.number(), err::kInvalidCall) << c.what;
    EXPECT_EQ(e.description(), c.message) << c.what;
    EXPECT_EQ(e.source(), kSource) << c.what;
  }
}

// The whole text must match. A blank on either side or an argument inside the brackets makes it an
// ordinary text, which Date would write in quotes.
TEST(Statement, GetDateInAnyCaseOnly) {
  for (const char* yes : {"getdate()", "GETDATE()", "GetDate()"}) EXPECT_TRUE(sql::IsGetDate(yes)) << yes;
  for (const char* no : {"", "getdate", "getdate() ", " getdate()", "getdate(1)"})
    EXPECT_FALSE(sql::IsGetDate(no)) << no;
}

}  // namespace
}  // namespace quillon
