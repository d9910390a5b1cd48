// The driver manager's call table, the text conversions at the API boundary, and the
// question which encoding a connected driver speaks.
#include "db/odbc/odbc_api.hpp"

#include "core/text.hpp"

#include <quillon/quillon.hpp>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

namespace quillon::db::odbc {

namespace {

Encoding ConnectedDriverEncoding(SQLHDBC, std::string_view connectionString);

}  // namespace

const Api& DriverManager() {
  static const Api api{
      SQLAllocHandle,    SQLFreeHandle,    SQLSetEnvAttr,           SQLDriverConnectW, SQLSetConnectAttr, SQLDisconnect,
      SQLGetConnectAttr, SQLExecDirectW,   SQLNumResultCols,        SQLDescribeColW,   SQLFetch,          SQLGetData,
      SQLMoreResults,    SQLBindParameter, SQLGetDiagRecW,          SQLExecDirect,     SQLDescribeCol,    SQLGetDiagRec,
      SQLGetInfo,        SQLEndTran,       ConnectedDriverEncoding,
  };
  return api;
}

WideString Widen(std::string_view utf8) {
  std::u16string u = text::ToUtf16(utf8);
  return WideString(u.begin(), u.end());
}

WideString WidenExact(std::string_view s, std::string_view what) {
  WideString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= kLeast[n] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!ok)
      throw Error(err::kInvalidCall,
                  std::string(what) + " is not valid UTF-8 (at byte " + std::to_string(i) +
                      "); it cannot reach the database exactly and was not sent.",
                  "quillon.db.odbc");
    if (c >= 0x10000) {
      out.push_back(static_cast<SQLWCHAR>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(c));
    }
    i += n;
  }
  return out;
}

std::string Narrow(const SQLWCHAR* s, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

namespace {

// Entry points whose text the backend hands over; a driver that lacks one of a set gets the
// driver manager's conversion for that call.
constexpr const char* kWideEntries[] = {"SQLDriverConnectW", "SQLExecDirectW", "SQLDescribeColW", "SQLGetDiagRecW"};
constexpr const char* kNarrowEntries[] = {"SQLDriverConnect", "SQLExecDirect", "SQLDescribeCol", "SQLGetDiagRec"};

// True when the library itself defines `symbol` (dlsym also finds the libraries it depends on,
// which may include the driver manager).
bool Defines(void* handle, const link_map* own, const char* symbol) {
  void* address = dlsym(handle, symbol);
  if (!address) return false;
  Dl_info info{};
  link_map* where = nullptr;
  return dladdr1(address, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) != 0 && where == own;
}

// unixODBC's own configuration reader, from the library the driver manager loads.
using ProfileFn = int (*)(const char*, const char*, const char*, char*, int, const char*);

std::string Profile(const std::string& section, const char* key, const char* file) {
  static const ProfileFn fn = [] {
    void* h = dlopen("libodbcinst.so.2", RTLD_LAZY);
    return h ? reinterpret_cast<ProfileFn>(dlsym(h, "SQLGetPrivateProfileString")) : nullptr;
  }();
  if (!fn || section.empty()) return {};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  char buf[4096] = {};
  const int n = fn(section.c_str(), key, "", buf, static_cast<int>(sizeof buf), file);
  return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)) : std::string();
}

// The library registered for a driver name, or the value itself when it is a path.
std::string RegisteredLibrary(const std::string& driver) {
  if (driver.find('/') != std::string::npos) return driver;
  std::string lib = Profile(driver, "Driver64", "ODBCINST.INI");
  return lib.empty() ? Profile(driver, "Driver", "ODBCINST.INI") : lib;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loaded object that is `library` (a path, or a bare file name that unixODBC searched
// for); empty when none or more than one file matches.
std::string LoadedObject(const std::string& library) {
  struct Search {
    std::string wanted, wantedReal;
    bool byName;
    std::set<std::string> found;  // real paths
    std::string name;             // as the loader knows it
  } search{library, RealPath(library), library.find('/') == std::string::npos, {}, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const std::string name = info->dlpi_name, real = RealPath(name);
        const bool match = s.byName ? BaseName(name) == s.wanted : real == s.wantedReal;
        if (match && s.found.insert(real).second) s.name = name;
        return 0;
      },
      &search);
  return search.found.size() == 1 ? search.name : std::string();
}

Encoding ConnectedDriverEncoding(SQLHDBC, std::string_view connectionString) {
  const std::string library = DriverLibrary(connectionString);
  if (library.empty()) return Encoding::Unknown;
  const std::string loaded = LoadedObject(library);
  return loaded.empty() ? Encoding::Unknown : LibraryEncoding(loaded);
}

}  // namespace

Encoding LibraryEncoding(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return Encoding::Unknown;
  link_map* own = nullptr;
  Encoding result = Encoding::Unknown;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 && own) {
    auto all = [&](const auto& names) {
      for (const char* n : names)
        if (!Defines(handle, own, n)) return false;
      return true;
    };
    result = all(kWideEntries) ? Encoding::Wide : all(kNarrowEntries) ? Encoding::Narrow : Encoding::Unknown;
  }
  dlclose(handle);
  return result;
}

std::string DriverLibrary(std::string_view cs) {
  // unixODBC takes the first of DSN=, DRIVER= and FILEDSN= the string holds.
  size_t i = 0;
  while (i < cs.size()) {
    const size_t eq = cs.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string key(text::Trim(cs.substr(i, eq - i)));
    size_t j = eq + 1;
    while (j < cs.size() && cs[j] == ' ') ++j;
    std::string value;
    if (j < cs.size() && cs[j] == '{') {
      const size_t close = cs.find('}', j + 1);
      value = std::string(cs.substr(j + 1, (close == std::string_view::npos ? cs.size() : close) - j - 1));
      j = close == std::string_view::npos ? cs.size() : close + 1;
    }
    const size_t semi = cs.find(';', j);
    const size_t end = semi == std::string_view::npos ? cs.size() : semi;
    if (value.empty()) value = std::string(text::Trim(cs.substr(j, end - j)));
    i = end + 1;
    if (text::IEquals(key, "driver")) return RegisteredLibrary(value);
    if (text::IEquals(key, "dsn")) {
      if (value.empty()) return {};
      return RegisteredLibrary(Profile(value, "Driver", "ODBC.INI"));
    }
    if (text::IEquals(key, "filedsn")) return {};
  }
  return {};
}

}  // namespace quillon::db::odbc
