// The keyed encoder and the string scrambler on arbitrary texts and keys: only quillon::Error
// escapes; the hexadecimal form agrees with a direct computation; the key is left doubled as
// far as the text reached; and wherever every character has a Windows-1252 code and every sum
// of codes has two hexadecimal digits, decrypting gives the text back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/settings.hpp"
#include "core/text.hpp"
#include "utilities/encoder.hpp"
#include "utilities/string_cipher.hpp"

namespace {

using namespace quillon;

void Check(bool ok) {
  if (!ok) std::abort();
}

// True when a character comes back from its code.
bool HasCode(char32_t c) { return text::Cp1252Char(text::Cp1252Code(c)) == c; }

std::string DirectHex(const std::u32string& str, const std::u32string& key) {
  std::string out;
  char buf[8];
  for (size_t p = 0; p < str.size(); ++p) {
    std::snprintf(buf, sizeof buf, "%X", text::Cp1252Code(str[p]) + text::Cp1252Code(key[p % key.size()]));
    out += buf;
  }
  return out;
}

void CheckEncoder(const std::string& text, const std::string& key) {
  Encoder e;
  std::u32string t = text::Decode(text), k = text::Decode(key);
  bool fits = t.size() <= 16383;
  bool roundTrips = !k.empty() && fits;
  for (size_t p = 0; p < t.size() && roundTrips; ++p) {
    int sum = text::Cp1252Code(t[p]) + text::Cp1252Code(k[p % k.size()]);
    roundTrips = HasCode(t[p]) && sum >= 16 && sum <= 255;
  }

  std::string str = text, sKey = key;
  std::string hex;
  try {
    hex = e.fMakeHex(str, sKey);
  } catch (const Error& err) {
    Check(err.number() == err::kOverflow && t.size() > encoder::kMaxChars);
    return;
  }
  Check(str == text);
  if (k.empty()) {
    Check(hex.empty() && sKey.empty());
    return;
  }
  Check(hex == DirectHex(t, k));
  size_t keyLen = text::Length(sKey);
  Check(keyLen % k.size() == 0 && keyLen >= t.size() && (keyLen == k.size() || keyLen / 2 < t.size()));

  std::string encKey = key, decKey = key;
  std::string cipher;
  try {
    cipher = e.fEncrypt(str, encKey);
  } catch (const Error& err) {
    Check(err.number() == err::kOverflow && !fits);
    return;
  }
  std::string split = e.fSplitInfo(hex);
  Check(cipher == split && e.fZipInfo(split) == hex);
  try {
    Variant back = e.fDecrypt(cipher, decKey);
    Check(back.type() == VarType::String);
    if (roundTrips) Check(back.AsString() == text::Encode(t));
  } catch (const Error& err) {
    Check(!roundTrips && (err.number() == err::kInvalidCall || err.number() == err::kTypeMismatch));
  }
}

void CheckScrambler(const std::string& text) {
  decrypt d;
  std::u32string t = text::Decode(text);
  std::string s = text;
  Variant scrambled;
  try {
    scrambled = d.fEncryptString(s);
  } catch (const Error& err) {
    Check(err.number() == err::kInvalidCall || err.number() == err::kOverflow);
    return;
  }
  if (text.empty()) {
    Check(scrambled.IsEmpty());
    return;
  }
  std::string back = scrambled.AsString();
  Variant plain = d.fDecryptString(back);  // whatever it scrambled reads back
  bool allCoded = true;
  for (char32_t c : t) allCoded = allCoded && HasCode(c);
  if (allCoded) Check(plain.AsString() == text::Encode(t));
}

void CheckKeyMod(int16_t position, const std::string& key) {
  Encoder e;
  std::string k = key;
  try {
    std::string code = e.fGetKeyMod(position, k);
    Check(position >= 1 && !key.empty() && std::stoi(code) <= 255);
  } catch (const Error& err) {
    Check(err.number() == err::kInvalidCall && (position < 1 || key.empty()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settings::Override("cipher_key", "FuzzingKey-0123");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  int16_t position = fdp.ConsumeIntegral<int16_t>();
  std::string key = fdp.ConsumeRandomLengthString(40);
  std::string text = fdp.ConsumeRemainingBytesAsString();
  CheckKeyMod(position, key);
  CheckEncoder(text, key);
  CheckScrambler(text);
  // Arbitrary texts as cipher text: only the listed failures may occur.
  Encoder e;
  std::string c = text, k = key;
  try {
    e.fDecrypt(c, k);
  } catch (const Error& err) {
    Check(err.number() == err::kInvalidCall || err.number() == err::kTypeMismatch || err.number() == err::kOverflow);
  }
  return 0;
}
