// cMD5: the digest of the UTF-16 units' low bytes, as 32 lower-case hexadecimal digits.
#include "utilities/md5.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <thread>
#include <vector>

#include "core/text.hpp"

namespace quillon {
namespace {

std::string Md5ByDispatch(const std::string& message) {
  auto obj = CreateObject("quillon.cMD5");
  std::vector<Variant> args{Variant(message)};
  Variant r = obj->Invoke("MD5", CallKind::Method, args);
  EXPECT_EQ(r.type(), VarType::String);
  EXPECT_EQ(args[0].ToString(), message);
  return r.ToString();
}

// Independent reference: the low byte of every UTF-16 unit, hashed in one piece.
std::string ReferenceDigest(const std::string& utf8) {
  std::string bytes;
  for (char16_t u : text::ToUtf16(utf8)) bytes.push_back(static_cast<char>(u & 0xFF));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_md5(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    snprintf(buf, sizeof buf, "%02x", out[i]);
    hex += buf;
  }
  return hex;
}

TEST(cMD5, KnownDigests) {
  struct Case {
    std::string in, digest;
  };
  const Case cases[] = {
      // RFC 1321 test suite.
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // A digest whose first byte is zero keeps its leading zeros.
      {"x83", "00832731e98c486829fc618e71d0b60b"},
      // U+00E9 is the single byte 0xE9, not its UTF-8 form.
      {"\xC3\xA9", "3406877694691ddd1dfb0aca54681407"},
      // U+0141 keeps only its low byte 0x41 ("A").
      {"\xC5\x81", "7fc56270e7a70fa81a5935b72eacbe29"},
      // U+1F600 is the surrogate pair D83D DE00: bytes 0x3D 0x00.
      {"\xF0\x9F\x98\x80", "c151c5fa0f424dbf71e349896c45ec16"},
      // An invalid byte reads as U+FFFD: byte 0xFD.
      {"\xFF", "da564f38413a243e30e8c8c07fccc5d8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5ByDispatch(c.in), c.digest) << c.in;
  EXPECT_EQ(Md5ByDispatch("\xC5\x81"), Md5ByDispatch("A"));
}

TEST(cMD5, LongMixedTextsAgreeWithOneShotDigest) {
  // Multi-byte characters placed across the internal stretch boundaries and in long runs.
  std::vector<std::string> texts;
  for (size_t pad : {16381u, 16382u, 16383u, 16384u, 16385u}) {
    texts.push_back(std::string(pad, 'q') + "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9" + std::string(20000, 'z'));
    texts.push_back(std::string(pad, 'q') + "\x80\x80\x80\x80\x80" + "tail");
  }
  std::string mixed;
  for (int i = 0; i < 30000; ++i) mixed += (i % 7 == 0) ? "\xC3\xBC" : (i % 11 == 0 ? "\xE2\x80\x94" : "k");
  texts.push_back(mixed);
  for (const auto& t : texts) EXPECT_EQ(cMD5::Digest(t), ReferenceDigest(t)) << t.size();
}

TEST(cMD5, ConcurrentDigestsOnManyThreads) {
  const std::string expected = "900150983cd24fb0d6963f7d28e17f72";
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        if (cMD5::Digest("abc") != expected || cMD5::Digest(std::string(1000 + i, 'a')).size() != 32) ++failures[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace quillon
