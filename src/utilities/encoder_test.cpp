// Encoder: the keyed hexadecimal scrambling, its five steps and their failures.
#include "utilities/encoder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include "testing/errors.hpp"

namespace quillon {
namespace {

using quillon::testing::ErrorNumber;

// Calls a member by name, as dispatch does. The arguments are passed on by reference, so a test
// can read the lengthened key back from args.
Variant Call(std::string_view member, std::vector<Variant>& args) {
  auto obj = CreateObject("quillon.Encoder");
  return obj->Invoke(member, CallKind::Method, args);
}

// A repeatable text with codes from 32 to 126. Two such codes add up to between 64 and 252, which
// is two hexadecimal digits each time, as a round trip needs. Since 37 and 95 share no factor, 95
// characters in a row are all different.
std::string Printable(size_t n, size_t seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(32 + (i * 37 + seed * 11) % 95));
  return s;
}

TEST(Encoder, SplitAndZipInterleave) {
  Encoder e;
  struct Case {
    std::string plain, split;
  };
  // The last case holds characters of two, one and three bytes, and shows that whole characters
  // move, not bytes.
  const Case cases[] = {{"", ""},
                        {"A", "A"},
                        {"AB", "AB"},
                        {"ABCDEF", "ACEBDF"},
                        {"ABCDE", "ACEBD"},
                        {"\xC3\xA9x\xE2\x82\xAC",
                         "\xC3\xA9\xE2\x82\xAC"
                         "x"}};
  // Copies each case, since the methods take non-const references and the array is const.
  for (auto c : cases) {
    EXPECT_EQ(e.fSplitInfo(c.plain), c.split);
    EXPECT_EQ(e.fZipInfo(c.split), c.plain);
  }
  // Runs through odd and even lengths from 0 to 11, as the two halves differ in size only for odd
  // ones.
  for (size_t n = 0; n < 12; ++n) {
    std::string x = Printable(n, 3);
    std::string split = e.fSplitInfo(x);
    EXPECT_EQ(e.fZipInfo(split), x);
  }
}

TEST(Encoder, KeyModReturnsCodeAndDoublesCallersKey) {
  std::vector<Variant> args{Variant(int16_t(5)), Variant("abc")};
  EXPECT_EQ(Call("fGetKeyMod", args).ToString(), "98");  // position 5 of "abcabc" is "b"
  EXPECT_EQ(args[1].ToString(), "abcabc");
  args = {Variant(int16_t(1)), Variant("\xE2\x82\xAC")};
  EXPECT_EQ(Call("fGetKeyMod", args).ToString(), "128");  // the euro sign's Windows-1252 code
  // One character already covers position 1, so the key is not doubled.
  EXPECT_EQ(args[1].ToString(), "\xE2\x82\xAC");

  // Invalid bytes read as U+FFFD ("?", 63); copies of the key never merge them into new characters.
  args = {Variant(int16_t(30000)), Variant("\x8A\xDC")};
  EXPECT_EQ(Call("fGetKeyMod", args).ToString(), "63");
  // Each invalid byte is rewritten as U+FFFD, which takes three bytes, and two characters double
  // up to 32768, the first size that reaches 30000.
  EXPECT_EQ(args[1].ToString().size(), 3u * 32768);

  Encoder e;
  std::string key = "k";
  int16_t zero = 0, one = 1;
  EXPECT_EQ(ErrorNumber([&] { e.fGetKeyMod(zero, key); }), err::kInvalidCall);
  std::string empty;
  EXPECT_EQ(ErrorNumber([&] { e.fGetKeyMod(one, empty); }), err::kInvalidCall);
}

TEST(Encoder, MakeHexWritesSumsInUpperCaseWithoutLeadingZeros) {
  Encoder e;
  struct Case {
    std::string str, key, hex;
  };
  const Case cases[] = {
      {"1", "A", "72"},  // 49 + 65 = 114
      {"a", "a", "C2"},  // 97 + 97 = 194
      {"ab", "a", "C2C3"},
      {"\x01", "\x01", "2"},            // a sum below 16 gives one digit
      {"\xC3\xBF", "\xC3\xBF", "1FE"},  // 255 + 255 gives three
      {"\xE2\x82\xAC", "\x01", "81"},   // euro sign: code 128
      {"anything", "", ""},
      {"", "key", ""},
  };
  for (auto c : cases) EXPECT_EQ(e.fMakeHex(c.str, c.key), c.hex) << c.str;
  // A character at a position always gives the same digits, whatever its neighbours.
  std::string k1 = "xyz", k2 = "xyz", s1 = "AAAA", s2 = "QAQA";
  // The second pair belongs to the second character, "A" under the key character "y" in both
  // texts: 65 + 121 = 186, "BA".
  EXPECT_EQ(e.fMakeHex(s1, k1).substr(2, 2), e.fMakeHex(s2, k2).substr(2, 2));
}

TEST(Encoder, EncryptDecryptRoundTripsPrintableAscii) {
  Encoder e;
  for (size_t n : {0u, 1u, 2u, 7u, 10u, 95u, 1000u}) {
    std::string plain = Printable(n, n);
    // Key lengths run from 1 to 3 for these sizes, so the longer texts go through the key many
    // times.
    std::string key = Printable(1 + n % 5, n + 1);
    std::string cipher = e.fEncrypt(plain, key);
    EXPECT_EQ(cipher.size(), 2 * plain.size());
    EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The key was lengthened by fEncrypt just before, so this also shows that decoding works with
    // the longer form.
    EXPECT_EQ(e.fDecrypt(cipher, key).ToString(), plain);
  }
  std::string key = "";
  std::string plain = "text";
  // An empty key gives an empty result in both directions and no error.
  EXPECT_EQ(e.fEncrypt(plain, key), "");
  EXPECT_EQ(e.fDecrypt(plain, key).ToString(), "");
}

TEST(Encoder, EncryptLeavesTheDoubledKeyInTheCallersVariable) {
  std::vector<Variant> args{Variant("0123456789"), Variant("key")};
  std::string first = Call("fEncrypt", args).ToString();
  // Ten positions need 3, 6, then 12 key characters.
  EXPECT_EQ(args[1].ToString(), "keykeykeykey");
  // The second call starts from the 12-character key, which gives the same digits and needs no
  // more doubling.
  EXPECT_EQ(Call("fEncrypt", args).ToString(), first);
  EXPECT_EQ(args[1].ToString(), "keykeykeykey");

  std::vector<Variant> back{Variant(first), Variant("key")};
  EXPECT_EQ(Call("fDecrypt", back).ToString(), "0123456789");
  EXPECT_EQ(back[1].ToString(), "keykeykeykey");
}

TEST(Encoder, MakeStrReadsPairsAndFails) {
  Encoder e;
  struct Case {
    std::string hex;
    int err;
    std::string keyAfter;
  };
  const Case cases[] = {
      {"C2C3", 0, "aa"},
      {"C2C", err::kInvalidCall, "aa"},   // a last single digit is read alone: 12 - 97 < 0
      {"C2ZZ", err::kTypeMismatch, "a"},  // the failing pair never takes its key character
      {"C2 1", err::kTypeMismatch, "a"},
      {"C200", err::kInvalidCall, "aa"},  // 0 - 97 is below 0
  };
  // The key starts at one character each time, so its length afterwards tells how many pairs were
  // reached: "aa" means two.
  for (auto c : cases) {
    std::string key = "a";
    std::string hex = c.hex;
    EXPECT_EQ(ErrorNumber([&] { e.fMakeStr(hex, key); }), c.err) << c.hex;
    EXPECT_EQ(key, c.keyAfter) << c.hex;
  }
  std::string key = "\x01", hex = "2", lower = "c2";
  // A single digit is a whole text here: 2 - 1 = 1.
  EXPECT_EQ(e.fMakeStr(hex, key), "\x01");
  std::string a = "a";
  EXPECT_EQ(e.fMakeStr(lower, a), "a");
  // Three digits do not come back: "1F" and "E" are read as two characters.
  std::string high = "1FE", k255 = "\x01\x01";
  // The pair "1F" is 31 - 1 = 30 and the lone "E" is 14 - 1 = 13.
  EXPECT_EQ(e.fMakeStr(high, k255), "\x1E\x0D");
}

TEST(Encoder, TextsBeyondSixteenBitPositionsOverflow) {
  Encoder e;
  std::string longest(32767, 'a'), tooLong(32768, 'a'), key = "k";
  EXPECT_EQ(e.fMakeHex(longest, key).size(), 2u * 32767);
  EXPECT_EQ(ErrorNumber([&] { e.fMakeHex(tooLong, key); }), err::kOverflow);
  EXPECT_EQ(ErrorNumber([&] { e.fSplitInfo(tooLong); }), err::kOverflow);
  EXPECT_EQ(ErrorNumber([&] { e.fZipInfo(tooLong); }), err::kOverflow);
  // Each "FF" pair decodes to 255 - 107 = 148, a valid code, so the length is the only thing that
  // can fail.
  std::string hex(32768, 'F');
  std::string k2 = "k";
  EXPECT_EQ(ErrorNumber([&] { e.fMakeStr(hex, k2); }), err::kOverflow);
  // fEncrypt's hexadecimal text doubles the length: 16384 characters are too many.
  std::string half(16384, 'a'), k3 = "k";
  EXPECT_EQ(ErrorNumber([&] { e.fEncrypt(half, k3); }), err::kOverflow);
  // The longest text that passes: its 32766 digits stay within the limit on the way out and on the
  // way back.
  std::string fits(16383, 'a'), k4 = "k";
  std::string cipher = e.fEncrypt(fits, k4);
  EXPECT_EQ(e.fDecrypt(cipher, k4).ToString(), fits);
}

}  // namespace
}  // namespace quillon
