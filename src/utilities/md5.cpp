#include "utilities/md5.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "core/raise.hpp"
#include "utilities/code_points.hpp"

namespace quillon {
namespace {

const EVP_MD* Md5Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!md) Raise(err::kInternal, "Internal error: the crypto library offers no MD5 digest", "quillon.cMD5");
  return md;
}

// One digest context per thread, reused across calls to spare an allocation per digest.
struct ThreadDigest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~ThreadDigest() { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void DigestFailed() { Raise(err::kOutOfMemory, "quillon.cMD5"); }

void Update(EVP_MD_CTX* ctx, const void* data, size_t n) {
  if (n && EVP_DigestUpdate(ctx, data, n) != 1) DigestFailed();
}

// Feeds the low bytes of the text's UTF-16 units. ASCII stretches (the usual case) go to the
// digest straight from the text; other stretches are converted into a small buffer. A
// character that crosses the end of a stretch is converted whole and the next stretch starts
// after it.
void FeedUnits(EVP_MD_CTX* ctx, std::string_view s) {
  constexpr size_t kStretch = 4096;
  unsigned char buf[kStretch + 8];
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    size_t end = std::min(s.size(), i + kStretch);
    if (utf8::AllAscii(p + i, end - i)) {
      Update(ctx, p + i, end - i);
      i = end;
      continue;
    }
    size_t o = 0;
    while (i < end) {
      if (p[i] < 0x80) {
        buf[o++] = p[i++];
        continue;
      }
      char32_t c = utf8::Next(s, i);
      if (c < 0x10000) {
        buf[o++] = static_cast<unsigned char>(c & 0xFF);
      } else {
        // Surrogate pair 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF): their low bytes.
        char32_t v = c - 0x10000;
        buf[o++] = static_cast<unsigned char>((v >> 10) & 0xFF);
        buf[o++] = static_cast<unsigned char>(v & 0xFF);
      }
    }
    Update(ctx, buf, o);
  }
}

}  // namespace

std::string cMD5::Digest(std::string_view utf8) {
  thread_local ThreadDigest digest;
  EVP_MD_CTX* ctx = digest.ctx;
  if (!ctx || EVP_DigestInit_ex2(ctx, Md5Algorithm(), nullptr) != 1) DigestFailed();
  FeedUnits(ctx, utf8);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, out, &len) != 1 || len != 16) DigestFailed();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (unsigned i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[out[i] >> 4];
    hex[2 * i + 1] = kHex[out[i] & 0x0F];
  }
  return hex;
}

const ClassInfo& cMD5::Class() const {
  static const ClassInfo info = ClassBuilder<cMD5>("cMD5")
                                    .Method("md5", &cMD5::md5, "sMessage")
                                    .Doc("The MD5 digest of a text, in lower-case hexadecimal.")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.cMD5", cMD5);

}  // namespace quillon
