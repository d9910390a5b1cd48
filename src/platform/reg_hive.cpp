/*
 * Reads registry text files into a list of keys with their values, changes them in memory and
 * writes them back as text. Parse finds the encoding and the format version from the bytes, and
 * Serialise uses both again so that the file keeps its form. A value holds decoded text for
 * GetString and, when it was not written as a quoted string, the raw data that Serialise repeats.
 * Comments and lines that Parse skips are not stored and so do not appear in the output.
 * ReadString joins reading, parsing and lookup for a single value.
 */
#include "platform/reg_hive.hpp"

#include <algorithm>
#include <filesystem>

#include "core/settings.hpp"
#include "core/text.hpp"
#include "platform/host_text.hpp"
#include "platform/host_files.hpp"

namespace quillon::platform::reg {
namespace {

constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kVersion4 = "REGEDIT4";

// Steps from sequence to sequence; a length of 0 marks bytes that are no valid sequence. Empty
// input counts as valid, which matters for empty files in Parse.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = text::SequenceAt(s, i, nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ToUtf16(std::string_view utf8) {
  std::string out;
  for (char16_t u : text::ToUtf16(utf8)) {
    // Low byte first: U+20AC becomes 0xAC 0x20.
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A quoted text at the start of `s` (after its opening quote has been checked): the text
// with \\ and \" undone, and the rest after the closing quote; nullopt without one.
std::optional<std::pair<std::string, std::string_view>> Quoted(std::string_view s) {
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    // A backslash before any other character is kept as an ordinary one, so unescaped text still
    // reads. The pair is undone before the test for a closing quote, which lets a quote stand
    // inside the text.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      return std::pair{std::move(out), s.substr(i + 1)};
    } else {
      out.push_back(s[i]);
    }
  }
  return std::nullopt;
}

// The reverse of Quoted: exactly the two characters it undoes get a backslash.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The bytes of "hex:..." data after the colon; nullopt when a pair is not hexadecimal.
std::optional<std::string> HexBytes(std::string_view s) {
  std::string out;
  for (std::string_view item : text::Split(s, ",")) {
    std::string_view t = TrimBlanks(item);
    // Empty items are passed over, so a trailing comma does no harm.
    if (t.empty()) continue;
    if (t.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : t) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      // One or two digits make a byte: "1f" gives 1 * 16 + 15 = 31, and "4" gives 4.
      v = v * 16 + d;
    }
    out.push_back(static_cast<char>(v));
  }
  return out;
}

}  // namespace

// Compares paths without regard to case. The pointer leads into keys_ and is no longer valid once
// keys are added or erased.
Hive::Key* Hive::Find(std::string_view path) {
  for (Key& k : keys_)
    if (text::IEquals(k.path, path)) return &k;
  return nullptr;
}

// The cast only shares the search; the other Find changes nothing.
const Hive::Key* Hive::Find(std::string_view path) const { return const_cast<Hive*>(this)->Find(path); }

Hive Hive::Parse(std::string_view bytes) {
  Hive h;
  std::string decoded;
  // The order of the tests matters: byte order marks decide first, then valid UTF-8, and what
  // remains is taken as Windows-1252, in which any byte can be read.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    h.encoding_ = Encoding::kUtf16;
    decoded = FromUtf16Le(bytes.substr(2), false);
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    h.encoding_ = Encoding::kUtf8;
    h.utf8Bom_ = true;
    decoded = text::Encode(text::Decode(bytes.substr(3)));
  } else if (ValidUtf8(bytes)) {
    h.encoding_ = Encoding::kUtf8;
    decoded = std::string(bytes);
  } else {
    h.encoding_ = Encoding::kAnsi;
    decoded = ansi::ToUtf8(bytes);
  }
  const std::vector<std::string_view> lines = SplitLines(decoded);
  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i]).empty()) ++i;
  if (i == lines.size()) {  // an empty file: a new hive
    h.recognised_ = true;
    // Zero bytes pass as valid UTF-8 above, so they are moved to UTF-16 here; a blank file with a
    // byte order mark keeps its encoding.
    if (h.encoding_ == Encoding::kAnsi || bytes.empty()) h.encoding_ = Encoding::kUtf16;
    return h;
  }
  const std::string_view header = TrimBlanks(lines[i]);
  if (header == kVersion5)
    h.version5_ = true;
  else if (header == kVersion4)
    h.version5_ = false;
  else
    return Hive{};
  h.recognised_ = true;
  // REGEDIT4 is a single-byte format: a file of plain ASCII is written back as one.
  if (!h.version5_ && h.encoding_ == Encoding::kUtf8 && !h.utf8Bom_ &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    h.encoding_ = Encoding::kAnsi;
  constexpr size_t kNone = static_cast<size_t>(-1);
  // An index, because a pointer would dangle when push_back moves the keys. While it is kNone,
  // value lines are skipped, so values under a malformed or deleting header do not end up in the
  // key before it.
  size_t current = kNone;  // index into keys_
  for (++i; i < lines.size(); ++i) {
    std::string_view l = TrimBlanks(lines[i]);
    if (l.empty() || l.front() == ';') continue;
    if (l.front() == '[') {
      // The last "]" closes the header, so a key path may hold one: "[a]b]" names "a]b".
      const size_t close = l.rfind(']');
      if (close == std::string_view::npos || close < 1) {
        current = kNone;
        continue;
      }
      std::string_view path = l.substr(1, close - 1);
      if (!path.empty() && path.front() == '-') {
        // A header "[-path]" removes the key and its subkeys as read so far; later lines may
        // create them again. Erasing shifts the indexes, so `current` is reset.
        h.DeleteTree(path.substr(1));
        current = kNone;
        continue;
      }
      if (path.empty()) {
        current = kNone;
        continue;
      }
      // A repeated header continues the key already stored, with the spelling of its first
      // appearance.
      if (!h.Find(path)) h.keys_.push_back(Key{std::string(path), {}});
      current = static_cast<size_t>(h.Find(path) - h.keys_.data());
      continue;
    }
    if (current == kNone) continue;
    // The value's name.
    std::string name;
    std::string_view rest;
    if (l.front() == '@') {
      // "@" leaves the name empty, which is how the key's default value is stored; Serialise turns
      // an empty name back into "@".
      rest = TrimBlanks(l.substr(1));
    } else if (l.front() == '"') {
      auto q = Quoted(l);
      if (!q) continue;
      name = std::move(q->first);
      rest = TrimBlanks(q->second);
    } else {
      continue;
    }
    if (rest.empty() || rest.front() != '=') continue;
    std::string data(TrimBlanks(rest.substr(1)));
    if (data.empty()) continue;
    // Hexadecimal data may go on over lines that end in "\". A blank line ends it: data that is
    // no valid hexadecimal is kept as written, a final "\" included, and Serialise writes a blank
    // line after such data, so it reads back the same.
    if (data.rfind("hex", 0) == 0)
      while (!data.empty() && data.back() == '\\' && i + 1 < lines.size() && !TrimBlanks(lines[i + 1]).empty()) {
        // The pieces are joined without the backslash: "hex:01,\" followed by "02" becomes
        // "hex:01,02", and Serialise writes it on one line.
        data.pop_back();
        data += TrimBlanks(lines[++i]);
      }
    std::vector<Value>& values = h.keys_[current].values;
    auto existing =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return text::IEquals(v.name, name); });
    // "name"=- removes a value set earlier in the file.
    if (data == "-") {
      if (existing != values.end()) values.erase(existing);
      continue;
    }
    Value v{name, false, {}, {}};
    if (!data.empty() && data.front() == '"') {
      auto q = Quoted(data);
      // A string without a closing quote is skipped, and an earlier value of the same name stays.
      if (!q) continue;
      v.isString = true;
      v.text = std::move(q->first);
    } else {
      // Raw data is kept for every type that is not quoted, so types not decoded here are written
      // back as they were read.
      v.data = data;
      // Seven characters are the length of "hex(1):" including the colon; the data starts right
      // after it.
      const std::string lower = text::LCase(data.substr(0, 7));
      if (lower == "hex(1):" || lower == "hex(2):") {
        // If the bytes cannot be read, isString stays false: GetString finds no text, yet the data
        // is still written back.
        if (auto b = HexBytes(std::string_view(data).substr(7))) {
          v.isString = true;
          // The version sets the width of a character. "41,00,00,00" is "A" with its final zero in
          // version 5, while REGEDIT4 stores the same text as "41,00". The text ends at the first
          // zero.
          v.text = h.version5_ ? FromUtf16Le(*b, true) : ansi::ToUtf8(b->substr(0, b->find('\0')));
        }
      }
    }
    if (existing != values.end())
      *existing = std::move(v);
    else
      values.push_back(std::move(v));
  }
  return h;
}

std::optional<std::string> Hive::GetString(std::string_view path, std::string_view name) const {
  const Key* k = Find(path);
  if (!k) return std::nullopt;
  // The search ends at the first match, and a value that is not a string gives nullopt, just like
  // a missing one.
  for (const Value& v : k->values)
    if (text::IEquals(v.name, name)) return v.isString ? std::optional<std::string>(v.text) : std::nullopt;
  return std::nullopt;
}

std::vector<std::string> Hive::KeysUnder(std::string_view path) const {
  // The added backslash keeps a sibling with a longer name out: "a\b" covers "a\b\c" but not
  // "a\bc". DeleteTree uses the same test.
  const std::string prefix = text::LCase(path) + "\\";
  std::vector<std::string> out;
  for (const Key& k : keys_)
    if (text::IEquals(k.path, path) || text::LCase(k.path).rfind(prefix, 0) == 0) out.push_back(k.path);
  return out;
}

// Creates the key if needed, but no entries for its parents. An existing value is replaced as a
// whole, so old raw data cannot win over the new text in Serialise.
void Hive::SetString(std::string_view path, std::string_view name, std::string_view value) {
  Key* k = Find(path);
  if (!k) {
    keys_.push_back(Key{std::string(path), {}});
    k = &keys_.back();
  }
  Value v{std::string(name), true, std::string(value), {}};
  // A text with control characters cannot stand between quotes: it is written as hex(1).
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    // The final zero is part of the data: "a" and a line feed become 61,00,0a,00,00,00 in version
    // 5 and 61,0a,00 in REGEDIT4. The plain text stays in v.text for GetString.
    const std::string bytes = version5_ ? ToUtf16(value) + std::string(2, '\0') : ansi::FromUtf8(value) + '\0';
    v.data = "hex(1):";
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) v.data += ',';
      v.data += kHex[static_cast<unsigned char>(bytes[i]) >> 4];
      v.data += kHex[static_cast<unsigned char>(bytes[i]) & 0xF];
    }
  }
  auto it =
      std::find_if(k->values.begin(), k->values.end(), [&](const Value& x) { return text::IEquals(x.name, name); });
  if (it != k->values.end())
    *it = std::move(v);
  else
    k->values.push_back(std::move(v));
}

void Hive::DeleteTree(std::string_view path) {
  const std::string prefix = text::LCase(path) + "\\";
  std::erase_if(keys_,
                [&](const Key& k) { return text::IEquals(k.path, path) || text::LCase(k.path).rfind(prefix, 0) == 0; });
}

std::string Hive::Serialise() const {
  std::string t(version5_ ? kVersion5 : kVersion4);
  t += "\r\n\r\n";
  for (const Key& k : keys_) {
    t += "[" + k.path + "]\r\n";
    for (const Value& v : k.values) {
      t += v.name.empty() ? std::string("@") : "\"" + Escape(v.name) + "\"";
      t += "=";
      // Raw data takes precedence over text; the text is quoted and escaped only when there is no
      // raw data.
      t += v.data.empty() ? "\"" + Escape(v.text) + "\"" : v.data;
      // Data kept as written that ends in "\" is followed by a blank line, which ends it.
      t += v.data.ends_with('\\') ? "\r\n\r\n" : "\r\n";
    }
    t += "\r\n";
  }
  switch (encoding_) {
    case Encoding::kUtf16:
      return "\xFF\xFE" + ToUtf16(t);
    case Encoding::kUtf8:
      return (utf8Bom_ ? "\xEF\xBB\xBF" : "") + t;
    case Encoding::kAnsi:
      break;
  }
  // Single-byte text that happens to be valid UTF-8 would read back as UTF-8: such a file is
  // written in the encoding it would be read in (UTF-16 for version 5, UTF-8 for REGEDIT4).
  std::string single = ansi::FromUtf8(t);
  const bool ascii =
      std::all_of(single.begin(), single.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // For example, "Ã©" becomes the bytes 0xC3 0xA9, which Parse would read as "é". Pure ASCII is
  // the same in both encodings and can go out as it is.
  if (ascii || !ValidUtf8(single)) return single;
  return version5_ ? "\xFF\xFE" + ToUtf16(t) : t;
}

std::string HivePath() {
  std::string file = settings::Get("registry_file");
  return file.empty() ? (std::filesystem::path(settings::StateDirectory()) / "classes.reg").string() : file;
}

// Parses the file afresh on each call. A missing or unreadable file, a missing value and one that
// is not a string all give nullopt.
std::optional<std::string> ReadString(const std::string& file, std::string_view path, std::string_view name) {
  files::ReadResult r = files::Read(file);
  if (r.status != files::ReadStatus::kRead) return std::nullopt;
  return Hive::Parse(r.bytes).GetString(path, name);
}

}  // namespace quillon::platform::reg
