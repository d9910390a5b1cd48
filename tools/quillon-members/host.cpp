/*
 * Turns posted form text into fields and checks them, encodes text for HTML, and holds the state
 * that requests share: the current dictionary pair and the signed-in sessions. ParseForm rejects
 * broken encoding, and FormProblem then examines the decoded fields. Dictionaries and sessions
 * each sit behind their own mutex, held for the swap or lookup but not for database loading or
 * drawing random bytes.
 */
#include "host.hpp"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace quillon::members {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For "%41" the digits give 4 * 16 + 1 = 65, the letter A. An escape cut short, such as "%4" at
// the end, yields nullopt.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexDigit(s[i + 1]);
      const int lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which bytes above 127 become where char is signed.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<Fields> ParseForm(std::string_view body) {
  Fields fields;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    // Splitting comes before decoding, so an escaped %26 or %3D stays part of its name or value.
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2", are skipped.
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto name = Unescape(pair.substr(0, eq));
    // Only the first equals sign separates: "a=b=c" gives a the value "b=c", and a bare "a" gets
    // an empty value.
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

std::string FormProblem(const Fields& fields) {
  std::unordered_set<std::string> seen;
  for (const auto& [name, value] : fields) {
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
      return "a field holds a NUL character";
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The set holds lower-cased names, so "Email" and "EMAIL" collide; the message quotes the
    // later spelling.
    if (!seen.insert(std::move(key)).second) return "the field " + name + " is posted more than once";
  }
  return {};
}

std::string FieldValue(const Fields& fields, std::string_view name) {
  for (const auto& [n, v] : fields)
    if (SameName(n, name)) return v;
  return {};
}

bool HasField(const Fields& fields, std::string_view name) {
  for (const auto& field : fields)
    if (SameName(field.first, name)) return true;
  return false;
}

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string RandomId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what has arrived.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(err::kInternal, std::string("getrandom failed: ") + std::strerror(errno), "quillon-members");
    }
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

AppDictionaries::AppDictionaries(std::string connection) : connection_(std::move(connection)) { Reload(); }

void AppDictionaries::Reload() {
  // Filled by the calling thread, created by name as a page would create them.
  auto pair = std::make_shared<Pair>();
  pair->showText = CreateObject("CaprockDCT.Dictionary");
  pair->webConfig = CreateObject("CaprockDCT.Dictionary");
  std::vector<Variant> args{Variant(connection_)};
  pair->showTextCount = pair->showText->Invoke("LoadShowText", CallKind::Method, args).ToLong();
  args = {Variant(connection_)};
  pair->webConfigCount = pair->webConfig->Invoke("LoadWebConfig", CallKind::Method, args).ToLong();
  // Both loads are finished by now. If either throws, the previous pair stays current.
  std::lock_guard lock(mutex_);
  current_ = std::move(pair);
}

std::shared_ptr<const AppDictionaries::Pair> AppDictionaries::Current() const {
  // The copied pointer keeps its pair alive after a later Reload replaces it.
  std::lock_guard lock(mutex_);
  return current_;
}

std::string Sessions::Begin(Session session) {
  std::string id = RandomId();
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= kMost) {
    auto oldest = sessions_.begin();
    // The lowest sequence number marks the earliest sign-in, not the least recently used session,
    // because Find does not renew it.
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second.first < oldest->second.first) oldest = it;
    sessions_.erase(oldest);
  }
  sessions_[id] = {next_++, std::move(session)};
  return id;
}

std::optional<Session> Sessions::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  // Returns a copy, which stays valid if another thread ends the session.
  return it->second.second;
}

void Sessions::End(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Erasing an unknown or already dropped id does nothing.
  sessions_.erase(id);
}

}  // namespace quillon::members
