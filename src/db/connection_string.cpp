// Connection strings: parsing, masking and the choice of the engine.
#include "db/connection_string.hpp"

#include <quillon/quillon.hpp>

#include <initializer_list>
#include <set>

#include "core/text.hpp"

namespace quillon::db {
namespace {

constexpr const char* kSource = "quillon.db";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Returns a view into the caller's text, so it lives only as long as that text. Input made up only
// of blanks becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A key reduced to lower-case letters and digits: "User ID", "user_id" and "UserID" compare equal.
std::string Folded(std::string_view key) {
  // Letters outside ASCII are dropped along with blanks and punctuation, so a key without ASCII
  // letters or digits folds to the empty text.
  std::string r;
  for (char c : key)
    if (IsAlnum(c)) r.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  return r;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool OneOf(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (text::IEquals(key, n)) return true;
  return false;
}

// Characters that may follow a value in a message.
bool EndsWord(char c) {
  return IsBlank(c) || c == ';' || c == '\'' || c == '"' || c == ')' || c == ']' || c == ',' || c == '.';
}

// Keeps the first problem and drops later ones. The parser goes on after noting one, because
// masking still needs the attributes that follow.
void Note(std::string& problem, std::string what) {
  if (problem.empty()) problem = std::move(what);
}

}  // namespace

// The pointer refers into attributes, so it is valid only while this object lives and the vector
// is not changed.
const ConnectionAttribute* ParsedConnectionString::Find(std::string_view key) const {
  for (const ConnectionAttribute& a : attributes)
    if (text::IEquals(a.key, key)) return &a;
  return nullptr;
}

// A missing key and a key with an empty value look the same here; callers that must tell them
// apart use Find().
std::string ParsedConnectionString::Value(std::string_view key) const {
  const ConnectionAttribute* a = Find(key);
  return a ? a->value : std::string();
}

// Walks the text once, with i moving only forward, and never throws for malformed input: it fills
// problem and still returns every attribute it could read. Callers that need a well-formed string
// must check problem themselves.
ParsedConnectionString ParseConnectionString(std::string_view cs) {
  ParsedConnectionString out;
  if (cs.find('\0') != std::string_view::npos) Note(out.problem, "it holds a NUL character");
  size_t i = 0;
  // Counts empty attributes too: in "a=1;;b" the faulty "b" is attribute 3. Messages give this
  // number instead of the text, because a stray piece without "=" may be part of a password.
  int position = 0;
  // A line break ended the previous value: attributes must still be separated by ";". The
  // break is taken as the end of the value all the same, so that masking sees the next key.
  bool afterLineBreak = false;
  while (i < cs.size()) {
    ++position;
    const size_t start = i;
    while (i < cs.size() && cs[i] != '=' && cs[i] != ';') ++i;
    const std::string_view key = TrimBlanks(cs.substr(start, i - start));
    if (i == cs.size() || cs[i] == ';') {
      // No "=": an empty attribute (";;", a trailing ";") is allowed, anything else is not.
      if (!key.empty()) Note(out.problem, "attribute " + std::to_string(position) + " has no \"=\"");
      if (i < cs.size()) ++i;
      afterLineBreak = false;
      continue;
    }
    // Reported only once a real "key=" follows the break, so line breaks at the end of the string
    // are accepted.
    if (afterLineBreak) Note(out.problem, "a line break instead of \";\" separates two attributes");
    afterLineBreak = false;
    if (key.empty()) Note(out.problem, "attribute " + std::to_string(position) + " has no key");
    ConnectionAttribute a;
    a.key = std::string(key);
    // Skipping stops at a line break. In "pwd=" followed by a break and "uid=bob", pwd therefore
    // gets an empty value; otherwise "uid=bob" would be read as the password and uid would never
    // be seen as a key.
    ++i;  // the "="
    while (i < cs.size() && cs[i] != ';' && IsBlank(cs[i]) && !IsLineBreak(cs[i])) ++i;
    // For a braced value this is the position of the "{", so masking replaces the braces as well.
    a.valueBegin = i;
    if (i < cs.size() && cs[i] == '{') {
      ++i;
      bool closed = false;
      while (i < cs.size()) {
        if (cs[i] == '}') {
          // A doubled brace is one literal "}" and does not end the value: "{a}}b}" reads as
          // "a}b".
          if (i + 1 < cs.size() && cs[i + 1] == '}') {
            a.value.push_back('}');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        a.value.push_back(cs[i++]);
      }
      if (!closed) Note(out.problem, "the braced value of \"" + a.key + "\" has no closing brace");
      // The range ends after the closing brace and grows only over text that is not blank. For
      // "{ab}tail ;" the value is "ab", but the range covers "{ab}tail", so a password tail
      // written after the brace is masked too. An unclosed brace has already run to the end of the
      // string.
      size_t end = i;
      while (i < cs.size() && cs[i] != ';') {
        if (!IsBlank(cs[i])) {
          Note(out.problem, "text follows the closing brace of the value of \"" + a.key + "\"");
          end = i + 1;
        }
        ++i;
      }
      a.valueEnd = end;
    } else {
      while (i < cs.size() && cs[i] != ';' && !IsLineBreak(cs[i])) ++i;
      size_t end = i;
      while (end > a.valueBegin && IsBlank(cs[end - 1])) --end;
      a.valueEnd = end;
      a.value = std::string(cs.substr(a.valueBegin, end - a.valueBegin));
      // The break itself is not consumed here; it becomes leading blank space of the next key,
      // which TrimBlanks removes.
      if (i < cs.size() && IsLineBreak(cs[i])) {
        afterLineBreak = true;
        out.attributes.push_back(std::move(a));
        continue;  // the next attribute starts after the break
      }
    }
    if (i < cs.size()) ++i;  // the ";"
    out.attributes.push_back(std::move(a));
  }
  // Compares keys in lower case, so "Data Source" and "data source" clash. Different names for one
  // setting, such as "Server" and "Data Source", are not noticed here; SqlServerOdbcString checks
  // those.
  std::set<std::string> seen;
  for (const ConnectionAttribute& a : out.attributes)
    if (!a.key.empty() && !seen.insert(text::LCase(a.key)).second)
      Note(out.problem, "the key \"" + a.key + "\" is given twice");
  return out;
}

// The listed parts match anywhere in the folded key, so "Jet OLEDB:Database Password" counts.
// "pass" must be the whole key, which leaves "bypass" out, while "key" need only be the ending, as
// in "AccountKey".
bool IsSecretKey(std::string_view key) {
  const std::string k = Folded(key);
  if (k.empty()) return false;
  for (std::string_view part : {"pwd", "password", "passwd", "secret", "token", "credential"})
    if (k.find(part) != std::string::npos) return true;
  return k == "pass" || EndsWith(k, "key");
}

bool IsUserKey(std::string_view key) {
  const std::string k = Folded(key);
  return k == "uid" || k == "user" || k == "userid" || k == "username" || k == "login";
}

std::string MaskConnectionString(std::string_view cs, bool users) {
  std::string out;
  size_t copied = 0;
  // The loop's reference binds to a member of the temporary result, which keeps the whole result
  // alive until the loop ends. The problem is ignored on purpose: malformed strings must be masked
  // too.
  for (const ConnectionAttribute& a : ParseConnectionString(cs).attributes) {
    if (!IsSecretKey(a.key) && !(users && IsUserKey(a.key))) continue;
    // Copies the text between two masked values unchanged. In "DSN=x;pwd=abc;database=m" the value
    // spans bytes 10 to 13: "DSN=x;pwd=" is copied, "***" added, and copying resumes at
    // ";database=m".
    out.append(cs.substr(copied, a.valueBegin - copied));
    out.append("***");
    copied = a.valueEnd;
  }
  out.append(cs.substr(copied));
  return out;
}

std::string MaskSecretsInText(std::string_view text, const std::vector<std::string>& secrets) {
  // Forms a secret may take in the text: as written, and braced as in a connection string.
  std::vector<std::string> forms;
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    forms.push_back(s);
    if (const std::string braced = "{" + text::Replace(s, "}", "}}") + "}"; braced != s) forms.push_back(braced);
  }
  std::string out;
  size_t i = 0;
  auto isKeyChar = [](char c) { return IsAlnum(c) || c == '_' || c == '-' || c == ':'; };
  while (i < text.size()) {
    // 1. The value of a secret key: "pwd=...", "Password = ...".
    if (text[i] == '=') {
      // The key is the last word before the "=" ("PWD", "Database Password"), so that a
      // secret-sounding word earlier in the sentence does not make a key.
      size_t e = i;
      while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
      size_t k = e;
      while (k > 0 && isKeyChar(text[k - 1])) --k;
      // The key's own characters were already copied by earlier rounds of the loop, so only the
      // "=" and what follows is written here.
      if (e > k && IsSecretKey(text.substr(k, e - k))) {
        out.push_back('=');
        size_t v = i + 1;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) out.push_back(text[v++]);
        // A known secret that ends there; else everything up to the end of the attribute.
        size_t end = v;
        // The longest matching form wins. Knowing the secret lets "PWD=e is wrong" become "PWD=***
        // is wrong" instead of losing the rest of the sentence, and lets an unbraced "p;a}ss" be
        // masked past its ";". With the secret "abc", "abcdef" does not match because no word ends
        // there, so the rules below mask it whole.
        for (const std::string& f : forms) {
          const size_t after = v + f.size();
          if (text.substr(v, f.size()) == f && (after == text.size() || EndsWord(text[after])) && after > end)
            end = after;
        }
        // An unknown braced value is masked up to its closing brace, with "}}" read as in the
        // parser, or to the end of the text when it is not closed.
        if (end == v && v < text.size() && text[v] == '{') {
          end = v + 1;
          while (end < text.size()) {
            if (text[end] != '}')
              ++end;
            else if (end + 1 < text.size() && text[end + 1] == '}')
              end += 2;
            else {
              ++end;
              break;
            }
          }
        } else if (end == v) {
          while (end < text.size() && text[end] != ';' && text[end] != '\'' && text[end] != '"' &&
                 !IsLineBreak(text[end]))
            ++end;
        }
        // An empty value gets no stars, so "PWD=;" stays as it is.
        if (end > v) out.append("***");
        i = end;
        continue;
      }
    }
    // 2. A long secret standing as a whole word anywhere else.
    bool masked = false;
    // Both neighbours must not be letters or digits: "xSecret123456y" is left alone, while an
    // underscore or a quote next to the secret still counts as a boundary.
    if (i == 0 || !IsAlnum(text[i - 1])) {
      for (const std::string& s : secrets) {
        if (s.size() < kMinMaskedSecretLength || text.substr(i, s.size()) != s) continue;
        const size_t after = i + s.size();
        if (after < text.size() && IsAlnum(text[after])) continue;
        out.append("***");
        // Continues after the secret, so none of its bytes are copied or examined again.
        i = after;
        masked = true;
        break;
      }
    }
    if (!masked) out.push_back(text[i++]);
  }
  return out;
}

std::string OdbcValue(std::string_view value) {
  // Blanks at the ends need braces because the parser trims unbraced values: " web " becomes "{
  // web }". An "=" needs none, since an unbraced value ends only at ";" or a line break. The cast
  // to unsigned char below keeps bytes from 0x80 up from counting as control characters where char
  // is signed.
  bool brace = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  for (char c : value)
    brace = brace || c == ';' || c == '{' || c == '}' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  if (!brace) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

namespace {

bool IsServerKey(std::string_view k) { return OneOf(k, {"Server", "Address", "Addr", "Network Address"}); }
bool IsCatalogKey(std::string_view k) { return OneOf(k, {"Initial Catalog", "Database"}); }
bool IsIntegratedKey(std::string_view k) { return OneOf(k, {"Integrated Security", "Trusted_Connection"}); }

// Tests prefixes of the folded name, so versioned names such as "SQLNCLI11" or "SQLOLEDB.1" match
// as well.
bool IsSqlServerProvider(std::string_view provider) {
  const std::string p = Folded(provider);
  return p.rfind("sqloledb", 0) == 0 || p.rfind("sqlncli", 0) == 0 || p.rfind("msoledbsql", 0) == 0;
}

// Makes a value fit for an error message: at most 64 bytes, with control characters shown as "?".
// Use it only for values that are not secret, such as Provider and Mode.
std::string Shown(std::string_view value) {
  std::string s;
  for (char c : value.substr(0, 64)) s.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  return value.size() > 64 ? s + "..." : s;
}

Error Refused(const std::string& why) { return Error(err::kDatabase, why, kSource); }

// "Provider=SQLOLEDB;Data Source=srv;Initial Catalog=db;User ID=u;Password=p;..." as an ODBC
// string for the driver registered as "SQL Server".
std::string SqlServerOdbcString(const ParsedConnectionString& p) {
  // Each setting has a slot for its value and one for the key that set it. The key slot records
  // that the setting was given, even with an empty value.
  std::string server, serverKey, uid, uidKey, pwd, pwdKey, database, databaseKey, app, wsid;
  bool trusted = false;
  std::string rest;
  // Refuses two names for one setting, such as "Data Source=db1;Server=db2", rather than letting
  // the order decide. The message names the keys and not the values, which may be passwords.
  auto take = [](std::string& slot, std::string& slotKey, const ConnectionAttribute& a) {
    if (!slotKey.empty())
      throw Refused("The connection string gives the same setting twice, as \"" + slotKey + "\" and as \"" + a.key +
                    "\".");
    slot = a.value;
    slotKey = a.key;
  };
  std::string appKey, wsidKey, trustedKey;
  for (const ConnectionAttribute& a : p.attributes) {
    const std::string_view k = a.key;
    if (text::IEquals(k, "Data Source") || IsServerKey(k))
      take(server, serverKey, a);
    else if (IsCatalogKey(k))
      take(database, databaseKey, a);
    else if (OneOf(k, {"User ID", "UID", "User", "User Name", "Username"}))
      take(uid, uidKey, a);
    else if (OneOf(k, {"Password", "PWD"}))
      take(pwd, pwdKey, a);
    else if (OneOf(k, {"Application Name", "APP"}))
      take(app, appKey, a);
    else if (OneOf(k, {"Workstation ID", "WSID"}))
      take(wsid, wsidKey, a);
    else if (IsIntegratedKey(k)) {
      // Only the key matters here, to detect that both Integrated Security and Trusted_Connection
      // were given.
      std::string unused;
      take(unused, trustedKey, a);
      trusted = OneOf(a.value, {"SSPI", "true", "yes"});
    } else if (text::IEquals(k, "Mode")) {
      // Mode=Read is refused rather than dropped; dropping it would give a writable connection to
      // a caller who asked for a read-only one.
      if (!OneOf(a.value, {"ReadWrite", "Share Deny None"}))
        throw Refused("A SQL Server connection cannot be made read-only by its connection string (Mode=" +
                      Shown(a.value) + "); use a login that may only read.");
    } else if (OneOf(k,
                     {"Provider", "Persist Security Info", "OLE DB Services", "Connect Timeout", "Connection Timeout",
                      "Auto Translate", "Packet Size", "Use Procedure for Prepare", "Network Library", "Network"})) {
      // OLE DB only; the login timeout is the setting odbc_login_timeout.
    } else {
      // Settings not known here, such as TDS_Version, are passed on to the driver, with braces
      // added again where the value needs them.
      rest += a.key + "=" + OdbcValue(a.value) + ";";
    }
  }
  if (server.empty()) throw Refused("The connection string names a SQL Server provider but no server (Data Source=).");
  std::string out = "Driver={SQL Server};Server=" + OdbcValue(server) + ";";
  // User and password are written whenever their key was given, even if empty; the settings below
  // are left out when empty.
  if (!uidKey.empty()) out += "UID=" + OdbcValue(uid) + ";";
  if (!pwdKey.empty()) out += "PWD=" + OdbcValue(pwd) + ";";
  if (!database.empty()) out += "Database=" + OdbcValue(database) + ";";
  if (trusted) out += "Trusted_Connection=Yes;";
  if (!app.empty()) out += "APP=" + OdbcValue(app) + ";";
  if (!wsid.empty()) out += "WSID=" + OdbcValue(wsid) + ";";
  return out + rest;
}

}  // namespace

EngineRoute RouteConnectionString(std::string_view cs) {
  if (TrimBlanks(cs).empty())
    throw Refused(
        "No connection string was given: set the Connection member of address, or pass the connectionString argument "
        "of the operation.");
  const ParsedConnectionString p = ParseConnectionString(cs);
  // Must come before any lookup: Find() returns the first match, so a string with a repeated key
  // would otherwise be routed by whichever came first.
  if (!p.problem.empty()) throw Refused("The connection string is malformed: " + p.problem + ".");
  // These keys win over everything else, so a Data Source or Provider beside them has no effect on
  // the choice.
  if (p.Find("Driver") || p.Find("DSN") || p.Find("FileDSN")) return {"odbc", std::string(cs)};
  if (const ConnectionAttribute* provider = p.Find("Provider")) {
    if (IsSqlServerProvider(provider->value)) return {"odbc", SqlServerOdbcString(p)};
    throw Refused("The provider \"" + Shown(provider->value) +
                  "\" is not supported: a server is reached through ODBC (Driver= or DSN=) or a SQL Server "
                  "provider (SQLOLEDB, SQLNCLI, MSOLEDBSQL), the embedded database by Data Source=<path> alone.");
  }
  // Collects key names only, for the message. "Data Source=dbserver;User ID=web;Password=x" gives
  // "User ID, Password" and is refused here; without this check "dbserver" would be taken for a
  // file path.
  std::string serverKeys;
  for (const ConnectionAttribute& a : p.attributes)
    if (IsServerKey(a.key) || IsCatalogKey(a.key) || IsIntegratedKey(a.key) || IsUserKey(a.key) || IsSecretKey(a.key))
      serverKeys += (serverKeys.empty() ? "" : ", ") + a.key;
  if (!serverKeys.empty())
    throw Refused("The connection string names a server, user or password (" + serverKeys +
                  ") but neither Driver=, DSN= nor a SQL Server provider; it is not taken for an embedded "
                  "database. For SQL Server add Driver={SQL Server} or Provider=SQLOLEDB.");
  if (p.Find("Data Source")) {
    if (p.Value("Data Source").empty()) throw Refused("The connection string gives an empty Data Source.");
    (void)EmbeddedDatabaseOptions(cs);  // refuses a Mode it does not know
    return {"sqlite", std::string(cs)};
  }
  throw Refused(
      "The connection string names no database: it needs Driver= or DSN= (ODBC), a SQL Server provider "
      "(Provider=SQLOLEDB;Data Source=<server>;...) or Data Source=<path> (embedded database).");
}

EmbeddedOptions EmbeddedDatabaseOptions(std::string_view cs) {
  // The problem is not looked at here; RouteConnectionString refuses malformed strings before it
  // calls this. A missing Data Source gives an empty path and no error.
  const ParsedConnectionString p = ParseConnectionString(cs);
  EmbeddedOptions o;
  o.path = p.Value("Data Source");
  // An empty "Mode=" counts as read and write, the same as no Mode at all.
  if (const ConnectionAttribute* mode = p.Find("Mode")) {
    if (OneOf(mode->value, {"ReadOnly", "Read"}))
      o.readOnly = true;
    else if (!OneOf(mode->value, {"ReadWrite", ""}))
      throw Refused("The embedded database knows Mode=ReadOnly and Mode=ReadWrite, not Mode=" + Shown(mode->value) +
                    ".");
  }
  return o;
}

}  // namespace quillon::db
