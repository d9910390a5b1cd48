// quillon-regsvr: registers quillon's classes in the class-registration hive, and removes them.
//
//   quillon-regsvr [OPTIONS] register     write every quillon class: programmatic identifier ->
//                                         class identifier -> in-process server (the library)
//   quillon-regsvr [OPTIONS] unregister   remove the entries of quillon's classes
//   quillon-regsvr [OPTIONS] list         print each class's identifier, registered file and
//                                         file version as dllInfo answers them
//   quillon-regsvr --version
//
// Options:
//   --library FILE  the library registered (default: the libquillon.so.X.Y.Z of this
//                   program's installation, or of its build tree); unregister then removes
//                   only the entries that name FILE
//   --hive FILE     the registry file (default: with --library, the one of FILE's
//                   installation, <prefix>/<localstatedir>/lib/quillon/classes.reg; without,
//                   the setting registry_file or that of this program's installation)
//   --root DIR      prefix every file written or read with DIR (a staged install's DESTDIR);
//                   the library path registered stays as given
// Exit codes: 0 done, 1 the registry file could not be read or written, 2 wrong usage.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillon/version.hpp>

#include "core/settings.hpp"
#include "platform/reg_hive.hpp"
#include "utilities/class_registration.hpp"
#include "utilities/dll_info.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void Usage(std::ostream& out) {
  out << "usage: quillon-regsvr [--library FILE] [--hive FILE] [--root DIR] register|unregister|list\n"
         "       quillon-regsvr --version\n"
         "\n"
         "  register    write every quillon class into the registry file: HKEY_CLASSES_ROOT\\<ProgID>\\CLSID,\n"
         "              CLSID\\{...}\\InprocServer32 naming the library\n"
         "  unregister  remove those entries (with --library, only those naming that file)\n"
         "  list        print each class's ProgID, registered file and file version\n"
         "\n"
         "  --library FILE  the library to register (default: libquillon of this installation)\n"
         "  --hive FILE     the registry file (default: that of the library's installation, or the\n"
         "                  setting registry_file)\n"
         "  --root DIR      put DIR before every file path read or written (DESTDIR)\n";
}

struct Options {
  std::string command;
  std::optional<std::string> library, hive;
  std::string root;
};

std::optional<Options> Parse(const std::vector<std::string_view>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if ((a == "--library" || a == "--hive" || a == "--root") && i + 1 < args.size()) {
      const std::string v(args[++i]);
      if (v.empty()) return std::nullopt;
      if (a == "--library")
        o.library = v;
      else if (a == "--hive")
        o.hive = v;
      else
        o.root = v;
    } else if ((a == "register" || a == "unregister" || a == "list") && o.command.empty()) {
      o.command = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.command.empty()) return std::nullopt;
  return o;
}

// The library of this program's installation, or of its build tree.
std::string DefaultLibrary() {
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (!ec && self.parent_path() == fs::weakly_canonical(QUILLON_REGSVR_BUILD_DIR, ec))
    return QUILLON_REGSVR_BUILD_LIBRARY;
  return (self.parent_path() / QUILLON_REGSVR_LIBRARY_FROM_BINDIR).lexically_normal().string();
}

std::string HiveFor(const Options& o) {
  if (o.hive) return *o.hive;
  if (o.library) {
    const std::string dir =
        quillon::settings::InstalledStateDirectory(*o.library, QUILLON_INSTALL_LIBDIR, QUILLON_INSTALL_LOCALSTATEDIR);
    if (!dir.empty()) return (fs::path(dir) / "classes.reg").string();
  }
  return quillon::platform::reg::HivePath();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    Usage(std::cout);
    return kOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "quillon-regsvr " << QUILLON_VERSION_STRING << '\n';
    return kOk;
  }
  const std::optional<Options> o = Parse(args);
  if (!o) {
    Usage(std::cerr);
    return kUsage;
  }
  try {
    const std::string hive = HiveFor(*o);
    const std::string file = o->root.empty() ? hive : (fs::path(o->root) / fs::path(hive).relative_path()).string();
    if (o->command == "register") {
      const std::string library = o->library ? *o->library : DefaultLibrary();
      const std::vector<std::string> classes = quillon::registration::OwnProgIds();
      quillon::registration::Register(file, library, classes);
      std::cout << "quillon-regsvr: registered " << classes.size() << " classes with " << library << " in " << file
                << '\n';
    } else if (o->command == "unregister") {
      const size_t removed = quillon::registration::Unregister(file, o->library);
      std::cout << "quillon-regsvr: removed " << removed << " classes from " << file << '\n';
    } else {
      quillon::settings::Override("registry_file", file);
      quillon::dllInfo info;
      for (std::string progId : quillon::registration::OwnProgIds()) {
        const std::string path = info.DllPath(progId);
        std::cout << progId << '\t' << quillon::registration::ClassId(progId) << '\t' << path << '\t'
                  << quillon::dllInfo::GetFileVersion(path) << '\n';
      }
    }
  } catch (const quillon::Error& e) {
    std::cerr << "quillon-regsvr: " << e.description() << " (error " << e.number() << ")\n";
    return kFailed;
  }
  return kOk;
}
