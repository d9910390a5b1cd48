/*
 * Scrambles a text by adding the codes of a repeating key to its character codes, reverses that by
 * subtraction, and builds a connection string whose password can be unscrambled on the way. Text
 * becomes a list of Windows-1252 codes, passes through one shift routine with sign 1 or -1, and is
 * written back as UTF-8. The key is read from the settings whenever a shift is needed, so a
 * changed setting applies from the next call.
 */
#include "utilities/string_cipher.hpp"

#include <vector>

#include "core/settings.hpp"
#include "core/text.hpp"

namespace quillon {
namespace {

constexpr size_t kMaxChars = 32767;  // positions are counted in 16 bits

// Gives one number per character, not per byte, so key positions, length limits and the positions
// in error texts all count characters. The byte count reserved is enough because a UTF-8 character
// takes at least one byte.
std::vector<int> Codes(std::string_view s) {
  std::vector<int> out;
  out.reserve(s.size());
  for (char32_t c : text::Decode(s)) out.push_back(text::Cp1252Code(c));
  return out;
}

// Refusing an empty key also protects Shift, which takes the index modulo the key's size and would
// otherwise divide by zero.
std::vector<int> CipherKey(const char* source) {
  std::vector<int> key = Codes(settings::Get("cipher_key"));
  if (key.empty())
    throw Error(err::kInvalidCall,
                "Invalid procedure call or argument: the setting cipher_key is empty (looked in " +
                    settings::Describe("cipher_key") + ")",
                source);
  return key;
}

// Adds (sign 1) or subtracts (sign -1) the repeating key; codes outside 0 to 255 are error 5.
std::string Shift(const std::vector<int>& text, const std::vector<int>& key, int sign, const char* source,
                  const char* why) {
  std::string out;
  // Characters above 127 need two or three bytes in UTF-8, so half as much again is reserved; a
  // longer result simply makes the string grow.
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // With key codes 1 and 2, "abc" (97, 98, 99) becomes 98, 100, 100, which is "bdd": the third
    // character uses the first key code again.
    int code = text[i] + sign * key[i % key.size()];
    // Codes do not wrap around, so a sum of 256 is an error and not 0. The error names the
    // position counted from 1 but not the character itself.
    if (code < 0 || code > 255) {
      throw Error(err::kInvalidCall,
                  "Invalid procedure call or argument: the character at position " + std::to_string(i + 1) + " " + why,
                  source);
    }
    text::AppendUtf8(out, text::Cp1252Char(code));
  }
  return out;
}

std::vector<int> CheckedCodes(const std::string& s, const char* op, const char* source) {
  std::vector<int> codes = Codes(s);
  // A text of exactly 32767 characters passes; one more is the overflow error.
  if (codes.size() > kMaxChars) {
    throw Error(
        err::kOverflow,
        std::string("Overflow: ") + op + " counts positions in 16 bits and the text has more than 32767 characters",
        source);
  }
  return codes;
}

// One connection-string value, kept as one value whatever it holds.
std::string Value(const std::string& v) {
  // A semicolon would end the value early, and braces have a meaning of their own in this syntax.
  // The test for an empty text must come before front() and back(), which need at least one
  // character.
  bool brace = v.find_first_of(";{}") != std::string::npos ||
               (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t'));
  if (!brace) return v;
  return "{" + text::Replace(v, "}", "}}") + "}";
}

}  // namespace

Variant decrypt::fEncryptString(std::string& sCrypt) {
  static constexpr const char* kSource = "quillon.decrypt";
  // The empty text returns before the key is read, so it succeeds even when no key is configured.
  if (sCrypt.empty()) return Variant();
  std::vector<int> codes = CheckedCodes(sCrypt, "fEncryptString", kSource);
  return Variant(
      Shift(codes, CipherKey(kSource), 1, kSource, "cannot be scrambled: its code and the key's exceed 255"));
}

Variant decrypt::fDecryptString(std::string& sCrypt) {
  static constexpr const char* kSource = "quillon.decrypt";
  // An empty text gives False here, where fEncryptString gives Empty, so callers can meet two
  // different types for "nothing".
  if (sCrypt.empty()) return Variant(false);
  std::vector<int> codes = CheckedCodes(sCrypt, "fDecryptString", kSource);
  return Variant(Shift(codes, CipherKey(kSource), -1, kSource, "was not made by fEncryptString under this key"));
}

Variant OleDB::fAssembleString(std::string& sServerName, std::string& sUserID, std::string& sPassword,
                               std::string& sDatabase, bool& bEncrypt) {
  static constexpr const char* kSource = "quillon.OleDB";
  if (bEncrypt) {
    std::vector<int> key = CipherKey(kSource);
    std::vector<int> codes = Codes(sPassword);
    // Codes, not CheckedCodes, is enough here because the key's own length is the limit. A
    // password as long as the key is accepted, and an empty one stays empty, though the key must
    // still be set.
    if (codes.size() > key.size()) {
      throw Error(err::kInvalidCall,
                  "Invalid procedure call or argument: the scrambled password is longer than the cipher key", kSource);
    }
    // Shift either returns the whole result or throws, so after a failure the caller's password is
    // still the scrambled one.
    sPassword = Shift(codes, key, -1, kSource, "of the password was not made by fEncryptString under this key");
  }
  // Braces are added only to the copies that go into the result; sPassword itself keeps the plain
  // text.
  return Variant("Driver=SQL Server;server=" + Value(sServerName) + ";uid=" + Value(sUserID) +
                 ";pwd=" + Value(sPassword) + ";database=" + Value(sDatabase) + ";");
}

const ClassInfo& decrypt::Class() const {
  // The description is built once, on the first call, and C++ makes the initialization of a local
  // static wait for competing threads.
  static const ClassInfo info = ClassBuilder<decrypt>("decrypt")
                                    .Method("fEncryptString", &decrypt::fEncryptString, "sCrypt")
                                    .Doc("Encodes a text with the configured key; an empty text gives Empty.")
                                    .Method("fDecryptString", &decrypt::fDecryptString, "sCrypt")
                                    .Doc("Decodes what fEncryptString made; an empty text gives False.")
                                    .Build();
  return info;
}

const ClassInfo& OleDB::Class() const {
  static const ClassInfo info = ClassBuilder<OleDB>("OleDB")
                                    .Method("fAssembleString", &OleDB::fAssembleString, "sServerName", "sUserID",
                                            "sPassword", "sDatabase", "bEncrypt")
                                    .Doc(
                                        "Builds a connection string from server, user, password and database; with "
                                        "bEncrypt the password is unscrambled first.")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.decrypt", decrypt);
QUILLON_REGISTER_CLASS("quillon.OleDB", OleDB);

}  // namespace quillon
