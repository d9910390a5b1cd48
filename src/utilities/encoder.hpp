// Private header: the public class `Encoder` (quillon.Encoder), a keyed, reversible scrambling
// of a text into hexadecimal digits, and the steps it is made of.
//
// A character's number is its Windows-1252 code. The key is used cyclically: the key
// character for position p is the key's character ((p - 1) mod length) + 1. Operations that
// take the key by reference leave it doubled until it covers the last position they used,
// as fGetKeyMod does. Positions are 16-bit counters: texts longer than 32767 characters fail
// with error 6. Stateless; any thread may call it; raises quillon::Error (5, 6, 13).
#pragma once

#include <quillon/quillon.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"

namespace quillon {

class Encoder : public Object {
 public:
  // Decimal code of the key character for `position`; doubles `key` until it has at least
  // `position` characters. Error 5 for a position below 1 or an empty key.
  std::string fGetKeyMod(int16_t& position, std::string& key);
  // Each character's code plus its key code, in upper-case hexadecimal without leading zeros.
  std::string fMakeHex(std::string& str, std::string& sKey);
  // Reads two digits per character and subtracts the key code. Error 13 for a pair that is no
  // hexadecimal number, 5 for a code outside 0 to 255.
  std::string fMakeStr(std::string& str, std::string& sKey);
  // Odd positions followed by even positions.
  std::string fSplitInfo(std::string& str);
  // Inverse of fSplitInfo.
  std::string fZipInfo(std::string& str);
  // fSplitInfo(fMakeHex(str, sKey)).
  std::string fEncrypt(std::string& str, std::string& sKey);
  // fMakeStr(fZipInfo(str), sKey), as a variant holding the string.
  Variant fDecrypt(std::string& str, std::string& sKey);

  const ClassInfo& Class() const override;
};

// The steps without the 16-bit length limit and without changing the key, for the class
// above and for measurements on long texts.
namespace encoder {

inline constexpr size_t kMaxChars = 32767;

std::string MakeHex(std::string_view str, std::string_view key);
// `reached` receives the last plain-text position whose key code was taken, also when the
// call fails.
std::string MakeStr(std::string_view hex, std::string_view key, size_t& reached);
std::string SplitInfo(std::string_view s);
std::string ZipInfo(std::string_view s);
// Replaces `key` by itself doubled until it has at least `reach` characters (not when empty).
void ExtendKey(std::string& key, size_t reach);

}  // namespace encoder
}  // namespace quillon
