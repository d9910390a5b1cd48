/*
 * Turns a text into hexadecimal digits by adding a repeating key to its character codes, shuffles
 * the digits, and undoes both. Encrypting runs fMakeHex and then fSplitInfo; decrypting runs
 * fZipInfo and then fMakeStr, so the inverse steps come in reverse order. The functions in
 * namespace encoder compute the results, while the class methods add the 32767-character limit and
 * lengthen the caller's key through ExtendKey. That key is the one thing a call leaves changed,
 * and since it grows by whole copies, its cycle and later results stay the same.
 */
#include "utilities/encoder.hpp"

#include <vector>

#include "core/text.hpp"
#include "utilities/code_points.hpp"

namespace quillon {
namespace {

constexpr const char* kSource = "quillon.Encoder";

// Gives one byte per character, not per byte of UTF-8, so the size of the result is the key length
// that the cycle uses.
std::vector<uint8_t> Codes(std::string_view s) {
  std::vector<uint8_t> out;
  out.reserve(s.size());
  for (char32_t c : text::Decode(s)) out.push_back(static_cast<uint8_t>(text::Cp1252Code(c)));
  return out;
}

// Answers -1 for a character that is no digit, which callers test by sign. Lower case is accepted
// although MakeHex writes upper case.
int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// Odd positions, then even positions (zip = false), or the inverse (zip = true: the first
// half supplies the odd positions and the second half the even ones). Works on bytes when
// the text is ASCII, otherwise on its characters (an invalid byte reads as U+FFFD, as
// everywhere in the library, so that moving bytes apart cannot make new characters).
template <class S>
S Rearranged(const S& s, bool zip) {
  S out;
  out.reserve(s.size());
  size_t n = s.size();
  if (!zip) {
    // Index 0 is position 1, so this pass takes the odd positions: "ABCDE" gives "ACE" here and
    // "BD" in the next pass.
    for (size_t i = 0; i < n; i += 2) out.push_back(s[i]);
    for (size_t i = 1; i < n; i += 2) out.push_back(s[i]);
  } else {
    // Rounded up because the odd positions have one more member when n is odd: for n = 5 the first
    // half is 3 long.
    size_t half = (n + 1) / 2;
    for (size_t j = 0; j < half; ++j) {
      out.push_back(s[j]);
      // With an odd n the last character of the first half has no partner: at n = 5, j = 2 the
      // index would be 5, past the end.
      if (half + j < n) out.push_back(s[half + j]);
    }
  }
  return out;
}

std::string Rearrange(std::string_view s, bool zip) {
  if (utf8::AllAscii(s.data(), s.size())) return Rearranged(std::string(s), zip);
  return text::Encode(Rearranged(text::Decode(s), zip));
}

// Moves i past the character it reads; the loop in MakeHex has no other step forward.
int Code(std::string_view s, size_t& i) {
  char32_t c = utf8::Next(s, i);
  return c < 0x80 ? static_cast<int>(c) : text::Cp1252Code(c);
}

[[noreturn]] void Overflow(const char* op) {
  throw Error(
      err::kOverflow,
      std::string("Overflow: ") + op + " counts positions in 16 bits and the text has more than 32767 characters",
      kSource);
}

// Characters never outnumber bytes, so the count, which walks the text, is made only when the byte
// size already exceeds the limit.
void CheckLength(std::string_view s, const char* op) {
  if (s.size() > encoder::kMaxChars && text::Length(s) > encoder::kMaxChars) Overflow(op);
}

}  // namespace

namespace encoder {

std::string MakeHex(std::string_view str, std::string_view key) {
  std::vector<uint8_t> k = Codes(key);
  // Must come before the loop, where an empty key would mean a modulo by zero.
  if (k.empty()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(str.size() * 2);
  size_t p = 0;
  for (size_t i = 0; i < str.size();) {
    // For "a" under the key "a" this is 97 + 97 = 194, written as "C2".
    unsigned s = static_cast<unsigned>(Code(str, i)) + k[p % k.size()];
    if (++p == k.size()) p = 0;
    // The width follows the sum: 2 gives "2", 114 gives "72", 510 gives "1FE". MakeStr reads
    // pairs, so a text comes back only if its sums lie between 16 and 255, as they do for
    // printable ASCII in both text and key.
    if (s >= 0x100) out.push_back(kHex[s >> 8]);
    if (s >= 0x10) out.push_back(kHex[(s >> 4) & 0xF]);
    out.push_back(kHex[s & 0xF]);
  }
  return out;
}

std::string MakeStr(std::string_view hex, std::string_view key, size_t& reached) {
  // Cleared first, so an empty key or a failure in the first pair reports that no key character
  // was used.
  reached = 0;
  std::vector<uint8_t> k = Codes(key);
  if (k.empty()) return {};
  std::string out;
  out.reserve(hex.size() / 2 + 1);
  size_t p = 0;  // plain-text position, from 1
  for (size_t i = 0; i < hex.size();) {
    ++p;
    int h = HexDigit(utf8::Next(hex, i));
    // A last digit without a partner counts as a number of its own: "C2C" reads as 194 and then
    // 12.
    if (i < hex.size()) {
      int lo = HexDigit(utf8::Next(hex, i));
      h = (h < 0 || lo < 0) ? -1 : h * 16 + lo;
    }
    if (h < 0) {
      // Names the first digit of the pair, counted from 1 in the hexadecimal text: the second pair
      // is at position 3.
      throw Error(
          err::kTypeMismatch,
          "Type mismatch: the characters at position " + std::to_string(2 * p - 1) + " are not a hexadecimal number",
          kSource);
    }
    // Set between the two checks on purpose: a pair that is no number does not count as reached,
    // but one whose code falls out of range does. fMakeStr lengthens the key by this value.
    reached = p;
    int code = h - k[(p - 1) % k.size()];
    if (code < 0 || code > 255) {
      throw Error(err::kInvalidCall,
                  "Invalid procedure call or argument: the code decoded at position " + std::to_string(p) +
                      " is outside 0 to 255",
                  kSource);
    }
    text::AppendUtf8(out, text::Cp1252Char(code));
  }
  return out;
}

std::string SplitInfo(std::string_view s) { return Rearrange(s, false); }

std::string ZipInfo(std::string_view s) { return Rearrange(s, true); }

void ExtendKey(std::string& key, size_t reach) {
  // Doubling works on characters: a key with invalid bytes is first written as the
  // characters it reads as, so that joining two copies cannot merge bytes into new ones.
  std::u32string chars = text::Decode(key);
  size_t len = chars.size();
  // Leaves a key that is long enough exactly as it was, invalid bytes included. The test for zero
  // also keeps the doubling loop below from running forever.
  if (len == 0 || len >= reach) return;
  std::string unit = text::Encode(chars);
  // Stays a power of two: a key of 3 characters and a reach of 10 go through 3 and 6 to 12.
  size_t copies = 1;
  while (len * copies < reach) copies *= 2;
  std::string doubled;
  doubled.reserve(unit.size() * copies);
  for (size_t i = 0; i < copies; ++i) doubled.append(unit);
  key = std::move(doubled);
}

}  // namespace encoder

std::string Encoder::fGetKeyMod(int16_t& position, std::string& key) {
  // Checked before the casts to size_t below, which would turn a negative position into a huge
  // one.
  if (position < 1)
    throw Error(err::kInvalidCall, "Invalid procedure call or argument: fGetKeyMod takes a position of 1 or more",
                kSource);
  if (key.empty())
    throw Error(err::kInvalidCall, "Invalid procedure call or argument: fGetKeyMod needs a key that is not empty",
                kSource);
  // Has to precede Mid, so that the position exists in the key: position 5 of "abc" is read from
  // "abcabc".
  encoder::ExtendKey(key, static_cast<size_t>(position));
  return std::to_string(text::Asc(text::Mid(key, static_cast<size_t>(position), 1)));
}

std::string Encoder::fMakeHex(std::string& str, std::string& sKey) {
  if (sKey.empty()) return {};
  size_t n = text::Length(str);
  if (n > encoder::kMaxChars) {
    // The key is lengthened for the whole 16-bit range before the error is raised, so the caller
    // sees it changed although no text is returned.
    encoder::ExtendKey(sKey, encoder::kMaxChars);
    Overflow("fMakeHex");
  }
  std::string out = encoder::MakeHex(str, sKey);
  encoder::ExtendKey(sKey, n);
  return out;
}

std::string Encoder::fMakeStr(std::string& str, std::string& sKey) {
  if (sKey.empty()) return {};
  // Only this view is cut below; the caller's text stays whole.
  std::string_view work = str;
  bool overflows = str.size() > encoder::kMaxChars && text::Length(str) > encoder::kMaxChars;
  // The last pair the 16-bit counter reaches starts at position 32767.
  if (overflows) work = work.substr(0, text::Offset(work, encoder::kMaxChars + 1));
  size_t reached = 0;
  std::string out;
  try {
    // Runs even when the text is too long, so a bad pair within the first 32768 characters raises
    // its own error instead of the overflow.
    out = encoder::MakeStr(work, sKey, reached);
  } catch (...) {
    encoder::ExtendKey(sKey, reached);
    throw;
  }
  encoder::ExtendKey(sKey, reached);
  if (overflows) Overflow("fMakeStr");
  return out;
}

std::string Encoder::fSplitInfo(std::string& str) {
  CheckLength(str, "fSplitInfo");
  return encoder::SplitInfo(str);
}

std::string Encoder::fZipInfo(std::string& str) {
  CheckLength(str, "fZipInfo");
  return encoder::ZipInfo(str);
}

// The limit applies to the hexadecimal text as well: at two digits per character, 16383 characters
// give 32766 digits and pass, while 16384 fail in fSplitInfo. By then fMakeHex has already
// lengthened sKey.
std::string Encoder::fEncrypt(std::string& str, std::string& sKey) {
  std::string hex = fMakeHex(str, sKey);
  return fSplitInfo(hex);
}

Variant Encoder::fDecrypt(std::string& str, std::string& sKey) {
  // Kept in a named variable because fMakeStr takes its text by non-const reference; str itself is
  // not changed.
  std::string zipped = fZipInfo(str);
  return Variant(fMakeStr(zipped, sKey));
}

const ClassInfo& Encoder::Class() const {
  static const ClassInfo info =
      ClassBuilder<Encoder>("Encoder")
          .Method("fGetKeyMod", &Encoder::fGetKeyMod, "position", "key")
          .Doc("The decimal code of the key character for a position (1 or more), repeating the key as needed.")
          .Method("fMakeHex", &Encoder::fMakeHex, "str", "sKey")
          .Doc("Each character's code plus its key code, in hexadecimal.")
          .Method("fMakeStr", &Encoder::fMakeStr, "str", "sKey")
          .Doc("The inverse of fMakeHex.")
          .Method("fSplitInfo", &Encoder::fSplitInfo, "str")
          .Doc("The characters at odd positions followed by those at even positions.")
          .Method("fZipInfo", &Encoder::fZipInfo, "str")
          .Doc("The inverse of fSplitInfo.")
          .Method("fEncrypt", &Encoder::fEncrypt, "str", "sKey")
          .Doc("fSplitInfo of fMakeHex: encodes a text with a key.")
          .Method("fDecrypt", &Encoder::fDecrypt, "str", "sKey")
          .Doc("Decodes what fEncrypt made with the same key.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.Encoder", Encoder);

}  // namespace quillon
