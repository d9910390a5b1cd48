/*
 * Looks up and edits keys in INI text and in INI files. Public functions take UTF-8, convert names
 * and values to Windows-1252 and pass them to LookupAnsi or EditAnsi, which work on the file's raw
 * bytes. Both split the content into views, classify each line when it is looked at and search for
 * the section first, then for the key inside it. An edit changes the list of lines and joins it
 * again, so untouched lines keep their bytes. WriteString wraps this in a check, the process-wide
 * lock, a read and an atomic replacement.
 */
#include "platform/ini_file.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/raise.hpp"
#include "core/settings.hpp"
#include "platform/host_text.hpp"
#include "platform/host_files.hpp"

namespace quillon::platform::ini {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lower case of a Windows-1252 byte: ASCII, the Latin-1 letters and the four letter pairs
// of 0x80..0x9F.
unsigned char Fold(unsigned char c) {
  // Capitals lie 0x20 below their small letters, so 0xC9 folds to 0xE9. 0xD7 is the multiplication
  // sign in the middle of the letters and has no small form.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Both names must already be in Windows-1252, one byte to a character; UTF-8 bytes would be folded
// wrongly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The views point into the line that was classified, so a Line is valid only as long as the file
// content or edited text behind it.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name, value;  // trimmed; the value with its quotes
};

Line Classify(std::string_view raw) {
  const std::string_view l = TrimBlanks(raw);
  if (l.empty() || l.front() == ';') return {};
  if (l.front() == '[') {
    std::string_view name = l.substr(1);
    // Without a "]" find returns npos and substr keeps the whole rest. Text after the first "]" is
    // ignored.
    name = name.substr(0, name.find(']'));
    return {Line::kSection, TrimBlanks(name), {}};
  }
  // A ";" counts as a comment only at the start of the line, so "k=v ; x" has the value "v ; x". A
  // line "=v" is a key with an empty name.
  const size_t eq = l.find('=');
  if (eq == std::string_view::npos) return {};
  return {Line::kKey, TrimBlanks(l.substr(0, eq)), TrimBlanks(l.substr(eq + 1))};
}

std::string_view Unquote(std::string_view v) {
  // The size check keeps a lone quote from being taken as both the opening and the closing one.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The file's lines, each with the line ending it had (a last line may have none, or a CR without
// a line feed), and
// the ending new lines get: the first line's.
struct Lines {
  // Two parallel lists: endings[i] belongs to lines[i], and each change in length has to be made
  // to both.
  std::vector<std::string_view> lines, endings;
  std::string_view ending = "\r\n";
};

Lines Split(std::string_view content) {
  Lines out;
  const size_t firstLf = content.find('\n');
  if (firstLf != std::string_view::npos && (firstLf == 0 || content[firstLf - 1] != '\r')) out.ending = "\n";
  out.lines = SplitLines(content);
  size_t at = 0;
  for (std::string_view line : out.lines) {
    at += line.size();
    // From the end of the line's text, the ending runs through the next LF or, without one, to the
    // end of the content. In "a\r" the text ends at 1, find gives npos, min gives 1 and end is 2,
    // so the ending is the lone CR. Empty content has no lines, so size() - 1 is not reached with
    // size 0.
    const size_t end = std::min(content.find('\n', at), content.size() - 1) + 1;
    out.endings.push_back(content.substr(at, end - at));
    at = end;
  }
  return out;
}

// Positions of the first section named `section`: its header line and the line after its
// last line; nullopt when there is none.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<std::string_view>& lines,
                                                     std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line l = Classify(lines[i]);
    if (l.kind != Line::kSection || !SameName(l.name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && Classify(lines[end]).kind != Line::kSection) ++end;
    // The second position is exclusive and the header is not a key line, so key searches run from
    // first + 1 up to second.
    return std::pair{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string_view>& lines, size_t from, size_t to,
                              std::string_view key) {
  for (size_t i = from; i < to; ++i) {
    const Line l = Classify(lines[i]);
    if (l.kind == Line::kKey && SameName(l.name, key)) return i;
  }
  return std::nullopt;
}

// `found` tells a key with an empty value from a missing key, as both return an empty string.
std::string LookupAnsi(std::string_view content, std::string_view section, std::string_view key, bool& found) {
  const Lines split = Split(content);
  found = false;
  const auto s = FindSection(split.lines, section);
  if (!s) return {};
  const auto k = FindKey(split.lines, s->first + 1, s->second, key);
  if (!k) return {};
  found = true;
  return std::string(Unquote(Classify(split.lines[*k]).value));
}

// A null key removes the section, a null value removes the key, and otherwise the key is set.
// Removing something that is not there returns the content unchanged, which WriteString uses to
// skip the write.
std::string EditAnsi(std::string_view content, std::string_view section, const std::string* key,
                     const std::string* value) {
  Lines split = Split(content);
  std::vector<std::string_view>& lines = split.lines;
  std::vector<std::string_view>& endings = split.endings;
  const auto erase = [&](size_t from, size_t to) {
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(from), lines.begin() + static_cast<ptrdiff_t>(to));
    endings.erase(endings.begin() + static_cast<ptrdiff_t>(from), endings.begin() + static_cast<ptrdiff_t>(to));
  };
  const auto insert = [&](size_t at, std::string_view line) {
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), line);
    endings.insert(endings.begin() + static_cast<ptrdiff_t>(at), split.ending);
  };
  std::string added;  // the new key line, kept alive while `lines` points at it
  // Like `added`, it is declared outside the branches because `lines` holds a view of it until the
  // result is joined.
  std::string header;
  const auto s = FindSection(lines, section);
  if (!key) {
    if (s) erase(s->first, s->second);
  } else if (!value) {
    if (s)
      if (auto k = FindKey(lines, s->first + 1, s->second, *key)) erase(*k, *k + 1);
  } else {
    added = *key + "=" + *value;
    if (!s) {
      header = "[" + std::string(section) + "]";
      insert(lines.size(), header);
      insert(lines.size(), added);
    } else if (auto k = FindKey(lines, s->first + 1, s->second, *key)) {
      // The whole line is rewritten, so the name takes the caller's spelling and blanks around "="
      // go; the line's ending is kept in `endings` and stays.
      lines[*k] = added;
    } else {
      // After the section's last line that is not blank.
      size_t at = s->second;
      while (at > s->first + 1 && TrimBlanks(lines[at - 1]).empty()) --at;
      // The blank lines passed over stay below the new key, still separating the section from the
      // next one.
      insert(at, added);
    }
  }
  std::string out;
  out.reserve(content.size() + added.size() + header.size() + 8);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // Every line keeps its own ending. A last line without one gets one when a line now
    // follows; one that ended in a lone CR gets its line feed.
    out += endings[i];
    if (i + 1 < lines.size() && endings[i].find('\n') == std::string_view::npos)
      out += endings[i].empty() ? split.ending : "\n";
  }
  return out;
}

// The length 3 is given because a view made from the literal alone would end before the NUL.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

}  // namespace

std::string Directory() {
  std::string dir = settings::Get("ini_directory");
  return dir.empty() ? (fs::path(settings::StateDirectory()) / "ini").string() : dir;
}

std::string ResolvePath(std::string_view fileName) {
  std::string name(fileName);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) return {};
  // A name with a separator is used as it is, so a relative one such as "sub/site.ini" does depend
  // on the current directory.
  if (name.find('/') != std::string::npos) return name;
  return (fs::path(Directory()) / name).string();
}

void CheckEdit(std::string_view section, const std::string* key, const std::string* value, std::string_view fileName,
               std::string_view source) {
  auto refuse = [&](const std::string& why) {
    Raise(err::kInvalidCall, "Invalid procedure call or argument: " + why, source);
  };
  if (HasLineBreakOrNul(section) || section.find(']') != section.npos)
    refuse("a section name may not hold a line break, a NUL character or \"]\"");
  if (key) {
    // Edit trims the key before writing it, so the first character is checked after trimming: "
    // ;k" would otherwise be stored as the comment ";k=v".
    const std::string_view k = TrimBlanks(*key);
    if (HasLineBreakOrNul(*key) || key->find('=') != std::string::npos)
      refuse("a key name may not hold a line break, a NUL character or \"=\"");
    if (!k.empty() && (k.front() == '[' || k.front() == ';')) refuse("a key name may not start with \"[\" or \";\"");
  }
  if (value && HasLineBreakOrNul(*value)) refuse("a value may not hold a line break or a NUL character");
  // The path goes to the system as a C string, which would end at the NUL and name another file.
  if (fileName.find('\0') != fileName.npos) refuse("a file name may not hold a NUL character");
}

std::optional<std::string> Lookup(std::string_view content, std::string_view section, std::string_view key) {
  bool found = false;
  std::string v = LookupAnsi(content, ansi::FromUtf8(TrimBlanks(section)), ansi::FromUtf8(TrimBlanks(key)), found);
  if (!found) return std::nullopt;
  return ansi::ToUtf8(v);
}

// Null pointers stay null through the conversion, since they select the kind of edit. The value is
// not trimmed here; blanks at its ends are written, and a later read drops them unless quotes
// enclose them.
std::string Edit(std::string_view content, std::string_view section, const std::string* key, const std::string* value) {
  std::optional<std::string> k, v;
  if (key) k = ansi::FromUtf8(TrimBlanks(*key));
  if (value) v = ansi::FromUtf8(*value);
  return EditAnsi(content, ansi::FromUtf8(TrimBlanks(section)), k ? &*k : nullptr, v ? &*v : nullptr);
}

std::string GetString(std::string_view section, std::string_view key, std::string_view fallback,
                      std::string_view fileName, size_t bufferChars) {
  std::string answer;
  bool found = false;
  const std::string path = ResolvePath(fileName);
  if (!path.empty() && fileName.find('\0') == fileName.npos) {
    files::ReadResult r = files::Read(path);
    if (r.status == files::ReadStatus::kRead)
      answer = LookupAnsi(r.bytes, ansi::FromUtf8(TrimBlanks(section)), ansi::FromUtf8(TrimBlanks(key)), found);
  }
  if (!found) {
    answer = ansi::FromUtf8(fallback);
    while (!answer.empty() && IsBlank(answer.back())) answer.pop_back();
  }
  // Zero is handled first because bufferChars - 1 would wrap round to the largest size_t.
  if (bufferChars == 0) return {};
  // The cut is made on Windows-1252 bytes, one to a character, and only then converted, so it
  // cannot split a UTF-8 sequence.
  if (answer.size() > bufferChars - 1) answer.resize(bufferChars - 1);
  return ansi::ToUtf8(answer);
}

bool WriteString(std::string_view section, const std::string* key, const std::string* value, std::string_view fileName,
                 std::string_view source) {
  CheckEdit(section, key, value, fileName, source);
  const std::string path = ResolvePath(fileName);
  if (path.empty()) return false;
  // Held until the function returns, so that no other writer's change falls between the read and
  // the replacement and is lost. The mutex is not recursive: a caller must not hold it already.
  auto lock = files::WriteLock();
  files::ReadResult r = files::Read(path);
  if (r.status == files::ReadStatus::kUnreadable) return false;  // never replace what could not be read
  if (r.status == files::ReadStatus::kMissing) {
    if (!key || !value) return true;  // nothing to remove
    // The configured directory is made on first use; a directory named by the caller is not.
    std::string name(fileName);
    for (char& c : name)
      if (c == '\\') c = '/';
    if (name.find('/') == std::string::npos) {
      // The error is not looked at here: if the directory could not be made, Replace fails and
      // returns false.
      std::error_code ec;
      fs::create_directories(Directory(), ec);
    }
  }
  const std::string edited = Edit(r.bytes, section, key, value);
  // An edit without effect leaves the file untouched. A missing file goes on to Replace, since it
  // still has to be created.
  if (r.status == files::ReadStatus::kRead && edited == r.bytes) return true;
  return files::Replace(path, edited);
}

}  // namespace quillon::platform::ini
