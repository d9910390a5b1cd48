#include "utilities/md5.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "core/text.hpp"

namespace quillon {
namespace {

const EVP_MD* Md5Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (!md) throw Error(51, "Internal error: the crypto library offers no MD5 digest", "quillon.cMD5");
  return md;
}

// One digest context per thread, reused across calls to spare an allocation per digest.
struct ThreadDigest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~ThreadDigest() { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void DigestFailed() { throw Error(7, {}, "quillon.cMD5"); }

void Update(EVP_MD_CTX* ctx, const void* data, size_t n) {
  if (n && EVP_DigestUpdate(ctx, data, n) != 1) DigestFailed();
}

bool AllAscii(const unsigned char* p, size_t n) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= p[i];
  return (acc & 0x8080808080808080ULL) == 0;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Feeds the low bytes of the text's UTF-16 units. ASCII stretches (the usual case) go to the
// digest straight from the text; other stretches are decoded first. Stretches end before a
// byte that cannot continue a sequence, so no character is cut in two.
void FeedUnits(EVP_MD_CTX* ctx, std::string_view s) {
  constexpr size_t kChunk = 16384;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::string units;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.size();
    if (end - i > kChunk) {
      end = i + kChunk;
      // Step back to the lead byte of a sequence that would be cut; without one within
      // three bytes no valid sequence crosses the boundary.
      for (size_t back = 1; back <= 3 && IsContinuation(p[end]); ++back) {
        if (!IsContinuation(p[end - back])) {
          end -= back;
          break;
        }
      }
    }
    size_t n = end - i;
    if (AllAscii(p + i, n)) {
      Update(ctx, p + i, n);
    } else {
      units.clear();
      for (char32_t c : text::Decode(s.substr(i, n))) {
        if (c < 0x10000) {
          units.push_back(static_cast<char>(c & 0xFF));
        } else {
          // Surrogate pair 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF): their low bytes.
          char32_t v = c - 0x10000;
          units.push_back(static_cast<char>((v >> 10) & 0xFF));
          units.push_back(static_cast<char>(v & 0xFF));
        }
      }
      Update(ctx, units.data(), units.size());
    }
    i = end;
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
  static const ClassInfo info = ClassBuilder<cMD5>("cMD5").Method("md5", &cMD5::md5, "sMessage").Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.cMD5", cMD5);

}  // namespace quillon
