#include "core/log.hpp"

#include <quillon/quillon.hpp>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "core/settings.hpp"
#include "core/text.hpp"

namespace quillon::log {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t Utf8Length(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, cp = c & 0x07, min = 0x10000;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Escape(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size();) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\')
        out += "\\\\";
      else
        out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c < 0x80) {
      AppendHex(out, "\\x", c, 2), ++i;  // other C0 controls and DEL
    } else {
      char32_t cp = 0;
      const size_t n = Utf8Length(message, i, cp);
      if (n == 0) {
        AppendHex(out, "\\x", c, 2), ++i;  // a byte that is not part of well-formed UTF-8
      } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
        AppendHex(out, "\\u", cp, 4), i += n;  // C1 controls and the Unicode line separators
      } else {
        out.append(message.substr(i, n)), i += n;
      }
    }
  }
  return out;
}

void Write(Level level, std::string_view message) {
  static std::mutex mu;
  // "stderr" and "none" are read without regard to letter case; anything else is a file path.
  // A settings file that cannot be read sends the line to stderr: the log must not fail.
  std::string dest;
  try {
    dest = settings::Get("log", "stderr");
  } catch (const quillon::Error&) {
    dest = "stderr";
  }
  const std::string keyword = text::LCase(dest);
  if (keyword == "none") return;
  if (keyword == "stderr" || dest.empty()) dest = "stderr";
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  const char* lv = level == Level::Info ? "info" : level == Level::Warning ? "warning" : "error";
  const std::string text = Escape(message);
  std::lock_guard lock(mu);
  FILE* f = dest == "stderr" ? stderr : std::fopen(dest.c_str(), "a");
  if (!f) f = stderr;
  std::fprintf(f, "%s quillon %s: %.*s\n", stamp, lv, static_cast<int>(text.size()), text.data());
  if (f != stderr) std::fclose(f);
}

std::optional<Level> LevelSetting(std::string_view name, Level fallback) {
  const std::optional<std::string> value = settings::Find(name);
  if (!value) return fallback;
  const std::string v = text::LCase(text::Trim(*value));
  if (v == "none") return std::nullopt;
  if (v == "info") return Level::Info;
  if (v == "warning") return Level::Warning;
  if (v == "error") return Level::Error;
  return fallback;
}

void WriteAtSetting(std::string_view name, Level fallback, std::string_view message) {
  if (const std::optional<Level> level = LevelSetting(name, fallback)) Write(*level, message);
}

}  // namespace quillon::log
