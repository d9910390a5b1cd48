// decrypt and OleDB: scrambling with the cipher key setting and connection-string assembly.
#include "utilities/string_cipher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <optional>

#include "core/settings.hpp"
#include "core/text.hpp"
#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::CaughtError;

// "Pa55w0rd~" as the delivered configuration scrambles it; stored values must stay readable.
const std::string kStoredPassword = "\xC2\x9D\xC3\x82\xC2\xA7\xE2\x80\x94\xC3\xA3\xE2\x80\xA2\xC3\x86\xC3\x93\xC3\xB0";

// Runs a test under another cipher key and restores the configured one afterwards.
struct ScopedKey {
  // An empty key is a real override, unlike std::nullopt, which removes the override. That
  // difference lets a test simulate an empty setting.
  explicit ScopedKey(std::string key) { settings::Override("cipher_key", std::move(key)); }
  // Being a destructor, this also runs when a failed assertion or an exception leaves the test
  // early.
  ~ScopedKey() { settings::Override("cipher_key", std::nullopt); }
};

// Since 53 and 95 have no common factor, 95 consecutive positions run through every code from 32
// to 126 once. The length n shifts the start: Printable(1) is code 33, "!".
std::string Printable(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(32 + (i * 53 + n) % 95));
  return s;
}

TEST(Decrypt, DeliveredKeyReadsStoredValues) {
  auto obj = CreateObject("quillon.decrypt");
  std::vector<Variant> args{Variant("Pa55w0rd~")};
  // The comparison is with a fixed stored text, not just a round trip, so a change in the key or
  // the code mapping shows up even if both directions change together.
  EXPECT_EQ(obj->Invoke("fEncryptString", CallKind::Method, args).ToString(), kStoredPassword);
  args = {Variant(kStoredPassword)};
  Variant plain = obj->Invoke("fDecryptString", CallKind::Method, args);
  EXPECT_EQ(plain.type(), VarType::String);
  EXPECT_EQ(plain.ToString(), "Pa55w0rd~");
}

TEST(Decrypt, RoundTripsPrintableAsciiOfAnyLength) {
  decrypt d;
  // Position 15 reuses the key's first character, so 13, 14 and 15 surround one full pass of the
  // key, 29 begins the third pass and 500 runs through many.
  for (size_t n : {1u, 13u, 14u, 15u, 20u, 29u, 500u}) {
    std::string plain = Printable(n);
    Variant scrambled = d.fEncryptString(plain);
    // fDecryptString takes a non-const reference, so the scrambled text needs a variable of its
    // own.
    std::string s = scrambled.ToString();
    // The length is counted in characters; the UTF-8 bytes can be more, since a shifted code above
    // 127 takes several.
    ASSERT_EQ(text::Length(s), n);
    EXPECT_EQ(d.fDecryptString(s).ToString(), plain);
  }
  // Position 15 takes the key's first character again.
  std::string key = settings::Get("cipher_key");
  std::string twenty = Printable(20);
  std::string s = d.fEncryptString(twenty).ToString();
  // Mid counts from 1 and the index from 0, so 15 and 14 name the same character. Subtracting the
  // plain code from the scrambled one leaves the key's code.
  EXPECT_EQ(text::Asc(text::Mid(s, 15, 1)) - twenty[14], text::Asc(key));
  EXPECT_EQ(text::Asc(text::Mid(s, 1, 1)) - twenty[0], text::Asc(key));
}

TEST(Decrypt, EmptyTextsAndFailures) {
  decrypt d;
  std::string empty;
  // The type tells the two empty results apart: Empty from scrambling, a boolean from
  // unscrambling.
  EXPECT_EQ(d.fEncryptString(empty).type(), VarType::Empty);
  Variant no = d.fDecryptString(empty);
  EXPECT_EQ(no.type(), VarType::Boolean);
  EXPECT_EQ(no.ToString(), "False");

  std::string high = "\xC3\xBF";  // code 255 plus any key code exceeds 255
  std::string low = "\x01";       // below every printable key code
  // One character over the limit; the text of 32767 further down is the longest that still passes.
  std::string tooLong(32768, 'a');
  EXPECT_EQ(CaughtError([&] { d.fEncryptString(high); }).number(), err::kInvalidCall);
  EXPECT_EQ(CaughtError([&] { d.fDecryptString(low); }).number(), err::kInvalidCall);
  EXPECT_EQ(CaughtError([&] { d.fEncryptString(tooLong); }).number(), err::kOverflow);
  EXPECT_EQ(CaughtError([&] { d.fDecryptString(tooLong); }).number(), err::kOverflow);
  std::string longest(32767, 'a');
  EXPECT_EQ(text::Length(d.fEncryptString(longest).ToString()), 32767u);

  // The key stays empty from here to the end of the test, so the checks that need the configured
  // key have to come before this line.
  ScopedKey none("");
  // The text must not be empty, because an empty one returns before the key is looked up.
  std::string x = "x";
  Error e = CaughtError([&] { d.fEncryptString(x); });
  EXPECT_EQ(e.number(), err::kInvalidCall);
  // The text says where the key was looked for.
  EXPECT_NE(
      e.description().find("the setting cipher_key is empty (looked in " + std::string(std::getenv("QUILLON_CONFIG")) +
                           " and the environment variable QUILLON_CIPHER_KEY)"),
      std::string::npos)
      << e.description();
}

TEST(Decrypt, KeyComesFromTheSetting) {
  decrypt d;
  std::string plain = "abc";
  // Taken before the override begins, so it holds the result under the configured key.
  std::string delivered = d.fEncryptString(plain).ToString();
  ScopedKey other("\x01\x02");
  std::string scrambled = d.fEncryptString(plain).ToString();
  // The key codes 1 and 2 repeat: a + 1 is b, b + 2 is d and c + 1 is d.
  EXPECT_EQ(scrambled, "bdd");
  EXPECT_NE(scrambled, delivered);
  EXPECT_EQ(d.fDecryptString(scrambled).ToString(), "abc");
}

TEST(OleDB, AssemblesTheFourParts) {
  auto obj = CreateObject("quillon.OleDB");
  // With bEncrypt false the password goes into the string as given and the cipher key is not read.
  std::vector<Variant> args{Variant("db01"), Variant("web"), Variant("Pa55w0rd~"), Variant("members"), Variant(false)};
  EXPECT_EQ(obj->Invoke("fAssembleString", CallKind::Method, args).ToString(),
            "Driver=SQL Server;server=db01;uid=web;pwd=Pa55w0rd~;database=members;");
  // Empty values keep their attribute names and get no braces.
  args = {Variant(""), Variant(""), Variant(""), Variant(""), Variant(false)};
  EXPECT_EQ(obj->Invoke("fAssembleString", CallKind::Method, args).ToString(),
            "Driver=SQL Server;server=;uid=;pwd=;database=;");
}

TEST(OleDB, UnscramblesThePasswordIntoTheCallersVariable) {
  auto obj = CreateObject("quillon.OleDB");
  std::vector<Variant> args{Variant("db01"), Variant("web"), Variant(kStoredPassword), Variant("members"),
                            Variant(true)};
  EXPECT_EQ(obj->Invoke("fAssembleString", CallKind::Method, args).ToString(),
            "Driver=SQL Server;server=db01;uid=web;pwd=Pa55w0rd~;database=members;");
  // Invoke hands the changed by-reference argument back in the vector, which is how a caller sees
  // the plain password.
  EXPECT_EQ(args[2].ToString(), "Pa55w0rd~");
}

TEST(OleDB, PasswordFailuresLeaveItUnchangedAndUnshown) {
  OleDB o;
  decrypt d;
  std::string server = "s", user = "u", database = "d";
  bool encrypt = true;
  // One character longer than the key. fEncryptString accepts it by repeating the key, while
  // fAssembleString refuses it because there the key is not repeated.
  std::string fifteen = "fifteen-chars!!";
  std::string tooLong = d.fEncryptString(fifteen).ToString();
  std::string pw = tooLong;
  Error e = CaughtError([&] { o.fAssembleString(server, user, pw, database, encrypt); });
  EXPECT_EQ(e.number(), err::kInvalidCall);
  // The password is compared with its copy because fAssembleString writes to it by reference, and
  // only on success.
  EXPECT_EQ(pw, tooLong);

  // Seven characters pass the length check, so the failure comes from the shift: at the latest the
  // final code 1 drops below zero.
  std::string notScrambled = "Secret\x01";
  pw = notScrambled;
  e = CaughtError([&] { o.fAssembleString(server, user, pw, database, encrypt); });
  EXPECT_EQ(e.number(), err::kInvalidCall);
  EXPECT_EQ(pw, notScrambled);
  // The description and what() are searched separately, since either text could end up in a log.
  EXPECT_EQ(e.description().find("Secret"), std::string::npos);
  EXPECT_EQ(std::string(e.what()).find("Secret"), std::string::npos);
}

TEST(OleDB, ValuesCannotAddAttributes) {
  OleDB o;
  // These values cover the reasons for wrapping one by one: a semicolon, a closing brace, and
  // blanks at both ends.
  std::string server = "db01", user = "web", pw = "x;Trusted_Connection=yes", database = "m}a", spaced = " pad ";
  bool encrypt = false;
  // In "m}a" the brace is doubled inside the wrapping pair, which gives "{m}}a}"; the semicolon in
  // the password stays inside its braces and starts no new attribute.
  EXPECT_EQ(o.fAssembleString(server, user, pw, database, encrypt).ToString(),
            "Driver=SQL Server;server=db01;uid=web;pwd={x;Trusted_Connection=yes};database={m}}a};");
  EXPECT_EQ(o.fAssembleString(server, spaced, spaced, spaced, encrypt).ToString(),
            "Driver=SQL Server;server=db01;uid={ pad };pwd={ pad };database={ pad };");
}

}  // namespace
}  // namespace quillon
