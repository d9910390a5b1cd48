// Late-bound calls on every registered class against a copy of the seeded demo database: an
// input creates objects of any class and calls any member (from the dispatch tables, or a
// made-up name) with any call kind and any arguments (every Variant kind, wrong counts,
// Missing, by-reference values written back and reused, other objects of the input,
// dictionaries, a scripting context). Only quillon::Error may escape. Each input gets a fresh
// copy of the database, so a finding replays alone; the copy an input leaves must pass PRAGMA
// integrity_check (checked after every kCheckEvery-th input, a check costing about as much as
// an input, and at exit).
//
// Nothing is written outside a per-process temporary directory: it is the current directory
// (WordDoc saves), the INI directory and holds the registry file; texts that name an absolute
// path or climb with ".." are moved into it, and a text that would open a database is replaced
// by the connection string of the copy. (SQL that names files of its own, ATTACH or VACUUM
// INTO, is refused by the engine.)
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <unistd.h>

#include <quillon/quillon.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "db/connection_string.hpp"
#include "db/database.hpp"
#include "fuzz_values.hpp"
#include "tools/db_setup.hpp"

namespace fs = std::filesystem;

namespace {

using namespace quillon;

constexpr int kCheckEvery = 4;
constexpr size_t kMaxObjects = 8;
constexpr int kMaxCalls = 12;

struct State {
  fs::path dir, home;  // the temporary directory; the directory the fuzzer was started in
  fs::path seed, work;
  std::string workConnection;
  std::string seedBytes;
  std::vector<std::string> classes;
  std::vector<std::string> texts;  // texts that reach the interesting paths
  long inputs = 0;
  bool trace = false;  // QUILLON_FUZZ_TRACE=1 prints the calls of each input, for reading a finding
};

State& S() {
  static State s;
  return s;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "dispatch_fuzz: %s\n", why.c_str());
  std::abort();
}

fs::path SourceDir() { return fs::path(__FILE__).parent_path(); }

std::string ReadFile(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) Fail("cannot read " + p.string());
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void RemoveDatabase(const fs::path& p) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(p.string() + suffix, ec);
}

// The connections of an input are closed when it ends (db::ClearThreadPool), so that at exit,
// when the thread's pool is already destroyed, only this check opens one of its own.
void CheckIntegrity() {
  if (!fs::exists(S().work)) return;
  const std::vector<std::string> problems = tools::IntegrityProblems(S().workConnection);
  if (!problems.empty()) Fail("integrity_check after input " + std::to_string(S().inputs) + ": " + problems.front());
}

// A fresh copy of the seeded database for the next input, written with plain writes that
// resume after a signal (libFuzzer's timer interrupts a file copy of the library).
void ResetDatabase() {
  db::ClearThreadPool();
  RemoveDatabase(S().work);
  const int fd = ::open(S().work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create " + S().work.string());
  const std::string& bytes = S().seedBytes;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write " + S().work.string());
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Keeps a text inside the temporary directory and away from other databases.
std::string Confine(std::string t) {
  for (size_t p; (p = t.find("..")) != std::string::npos;) t[p + 1] = '_';
  if (!t.empty() && (t[0] == '/' || t[0] == '\\' || t[0] == '~')) t = (S().dir / ("x" + t)).string();
  try {
    (void)db::RouteConnectionString(t);
    return S().workConnection;  // it would open a database: use the copy
  } catch (const Error&) {
  }
  return t;
}

struct Input {
  FuzzedDataProvider& fdp;
  std::vector<std::shared_ptr<Object>> objects;
  std::vector<Variant> kept;  // values members wrote back or returned

  std::string Text() {
    switch (fdp.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2:
        return S().texts[fdp.ConsumeIntegralInRange<size_t>(0, S().texts.size() - 1)];
      case 3:
        if (fdp.ConsumeIntegralInRange(0, 15) == 0) return std::string(32768 + fdp.ConsumeIntegral<uint8_t>(), 'a');
        return std::to_string(fdp.ConsumeIntegralInRange(-2, 40));
      default:
        return Confine(fdp.ConsumeRandomLengthString(48));
    }
  }

  Variant Obj() {
    const int pick = fdp.ConsumeIntegralInRange(0, 3);
    if (pick >= 2 && !objects.empty())
      return Variant(objects[fdp.ConsumeIntegralInRange<size_t>(0, objects.size() - 1)]);
    Variant fresh(CreateObject(pick == 1 ? "Host.ScriptingContext" : "Scripting.Dictionary"));
    Keep(fresh);
    return fresh;
  }

  Variant Any() {
    const int kind = fdp.ConsumeIntegralInRange(0, fuzzing::kScalarKinds + 4);
    if (kind < fuzzing::kScalarKinds) return fuzzing::ScalarVariant(fdp, kind);
    switch (kind - fuzzing::kScalarKinds) {
      case 0:
        return Obj();
      case 1:
        if (!kept.empty()) return kept[fdp.ConsumeIntegralInRange<size_t>(0, kept.size() - 1)];
        [[fallthrough]];
      default:
        return Variant(Text());
    }
  }

  // Mostly a value of the parameter's own type, sometimes anything at all.
  Variant For(const ParamInfo& p) {
    if (fdp.ConsumeIntegralInRange(0, 4) == 0) return Any();
    if (p.optional && fdp.ConsumeIntegralInRange(0, 3) == 0) return Variant::Missing();
    if (p.type == "String") return Variant(Text());
    if (p.type == "Long") return Variant(fdp.ConsumeIntegralInRange<int32_t>(-1, 40));
    if (p.type == "Integer") return Variant(static_cast<int16_t>(fdp.ConsumeIntegralInRange(-1, 1023)));
    if (p.type == "Byte") return Variant(static_cast<uint8_t>(fdp.ConsumeIntegralInRange(0, 3)));
    if (p.type == "Boolean") return Variant(fdp.ConsumeBool());
    if (p.type == "Object") return Obj();
    return Any();
  }

  void Keep(const Variant& v) {
    if (v.type() == VarType::Object) {
      if (auto o = v.ToObject(); o && objects.size() < kMaxObjects) objects.push_back(o);
    }
    if (!v.IsMissing() && kept.size() < 16) kept.push_back(v);
  }

  void Create() {
    const std::string& id = S().classes[fdp.ConsumeIntegralInRange<size_t>(0, S().classes.size() - 1)];
    if (objects.size() >= kMaxObjects) return;
    if (S().trace) std::fprintf(stderr, "create %s\n", id.c_str());
    objects.push_back(CreateObject(id));
  }

  void Call() {
    if (objects.empty()) return Create();
    Object& obj = *objects[fdp.ConsumeIntegralInRange<size_t>(0, objects.size() - 1)];
    const ClassInfo& info = obj.Class();
    const MemberInfo* m = nullptr;
    std::string name;
    if (info.members.empty() || fdp.ConsumeIntegralInRange(0, 15) == 0) {
      name = fdp.ConsumeRandomLengthString(16);
    } else {
      m = &info.members[fdp.ConsumeIntegralInRange<size_t>(0, info.members.size() - 1)];
      name = fdp.ConsumeBool() ? m->name : text::UCase(m->name);
    }
    CallKind kind = CallKind::Method;
    if (m && m->kind == MemberKind::Field) kind = fdp.ConsumeBool() ? CallKind::PropertyPut : CallKind::PropertyGet;
    if (fdp.ConsumeIntegralInRange(0, 7) == 0) kind = static_cast<CallKind>(fdp.ConsumeIntegralInRange(0, 2));
    std::vector<Variant> args;
    const size_t declared =
        m ? (m->kind == MemberKind::Field ? (kind == CallKind::PropertyPut ? 1 : 0) : m->params.size()) : 0;
    size_t count = declared;
    switch (fdp.ConsumeIntegralInRange(0, 7)) {
      case 0:
        count = fdp.ConsumeIntegralInRange<size_t>(0, declared + 2);  // too few or too many
        break;
      case 1:
      case 2:
        count = fdp.ConsumeIntegralInRange<size_t>(0, declared);  // optional ones left off
        break;
      default:
        break;
    }
    args.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      if (m && m->kind == MemberKind::Method && i < m->params.size())
        args.push_back(For(m->params[i]));
      else
        args.push_back(Any());
    }
    if (S().trace)
      std::fprintf(stderr, "call %s.%s kind %d, %zu arguments\n", std::string(obj.ClassName()).c_str(), name.c_str(),
                   static_cast<int>(kind), args.size());
    try {
      Variant result = obj.Invoke(name, kind, args);
      if (S().trace && result.type() == VarType::String)
        std::fprintf(stderr, "  = \"%s\"\n", result.AsString().substr(0, 80).c_str());
      Keep(result);
    } catch (const Error& e) {
      if (S().trace) std::fprintf(stderr, "  error %d: %s\n", e.number(), e.description().c_str());
    }
    for (const Variant& a : args) Keep(a);
  }
};

// Clears what an input's objects hold of each other (a dictionary holding itself, a
// parameter whose value is its own object, a merge query that is the merge object): counted
// references alone cannot free such a cycle, in the library as in any host of counted objects,
// so a script empties its objects as this does: every Variant or Object field set to Empty and
// every member named Clear... or Remove... that takes no argument called.
void BreakCycles(std::vector<std::shared_ptr<Object>>& objects, std::vector<Variant>& kept) {
  kept.clear();
  for (auto& o : objects) {
    for (const MemberInfo& m : o->Class().members) {
      std::vector<Variant> args;
      CallKind kind = CallKind::Method;
      if (m.kind == MemberKind::Field && (m.resultType == "Variant" || m.resultType == "Object")) {
        args.emplace_back();
        kind = CallKind::PropertyPut;
      } else {
        const std::string lower = text::LCase(m.name);
        const bool clears = lower.starts_with("clear") || lower.starts_with("remove");
        if (m.kind != MemberKind::Method || !clears || (!m.params.empty() && !m.params.front().optional)) continue;
      }
      try {
        o->Invoke(m.name, kind, args);
      } catch (const Error&) {
      }
    }
  }
}

void AtExit() {
  CheckIntegrity();
  std::error_code ec;
  fs::current_path(S().home, ec);
  fs::remove_all(S().dir, ec);
}

// Made on the first input rather than in LLVMFuzzerInitialize, so that a process that runs
// none (the controlling process of -merge=1) leaves no temporary directory behind.
void SetUp() {
  State& s = S();
  std::string tmpl = (fs::temp_directory_path() / "quillon-dispatch-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("mkdtemp failed");
  s.dir = tmpl;
  fs::create_directories(s.dir / "ini");
  fs::create_directories(s.dir / "sub");
  s.home = fs::current_path();
  settings::Override("cipher_key", "FuzzingKey-0123");
  settings::Override("log", "none");
  settings::Override("registry_file", (s.dir / "classes.reg").string());
  settings::Override("ini_directory", (s.dir / "ini").string());

  s.seed = s.dir / "seed.db";
  s.work = s.dir / "work.db";
  const std::string seedConnection = "Data Source=" + s.seed.string();
  s.workConnection = "Data Source=" + s.work.string();
  try {
    tools::CreateDatabaseFile(seedConnection);
    auto c = db::Open(seedConnection);
    const fs::path root = SourceDir().parent_path();
    tools::InitSchema(*c, ReadFile(root / "sql/schema.sql"), ReadFile(root / "sql/procedures.sql"));
    tools::SeedDemo(*c);
    c->Close();
  } catch (const Error& e) {
    Fail("seeding failed: " + std::string(e.what()));
  }
  db::ClearThreadPool();
  // The engine keeps an empty -wal file beside a closed database; the file itself is complete.
  if (fs::exists(s.seed.string() + "-wal") && fs::file_size(s.seed.string() + "-wal") != 0)
    Fail("the seeded database was left with a write-ahead log to apply");
  s.seedBytes = ReadFile(s.seed);
  std::error_code ec;
  fs::copy_file(SourceDir() / "corpus/docx_template_fuzz/cpd_template.dotx", s.dir / "t.dotx", ec);
  // A registry file naming a component file with a version resource, for dllInfo.
  fs::copy_file(SourceDir() / "corpus/version_resource_fuzz/own_block_in_pe", s.dir / "lib.dll", ec);
  if (std::FILE* reg = std::fopen((s.dir / "classes.reg").c_str(), "wb")) {
    const std::string lib = (s.dir / "lib.dll").string();
    std::fprintf(reg,
                 "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\quillon.address\\CLSID]\r\n@=\"{0A1B}\"\r\n\r\n"
                 "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B}\\InprocServer32]\r\n@=\"%s\"\r\n",
                 lib.c_str());
    std::fclose(reg);
  }

  s.trace = std::getenv("QUILLON_FUZZ_TRACE") != nullptr;
  if (s.trace) {
    try {
      std::vector<Variant> args{Variant("quillon.address")};
      std::fprintf(stderr, "registered file of quillon.address: \"%s\"\n",
                   CreateObject("quillon.dllInfo")->Invoke("DllPath", CallKind::Method, args).ToString().c_str());
    } catch (const Error& e) {
      std::fprintf(stderr, "no dllInfo: %s\n", e.what());
    }
  }
  s.classes = RegisteredProgIds();
  if (s.classes.empty()) Fail("no class is registered");
  s.texts = {s.workConnection,
             s.workConnection + ";Mode=ReadOnly",
             "t.dotx",
             "out.docx",
             "sub/out.docx",
             "prefs.ini",
             "Section",
             "Key",
             "quillon.address",
             "quillon.WordDoc",
             "I",
             "O",
             "C",
             "Y",
             "N",
             "",
             " ",
             ",",
             "1,2,3",
             "'",
             "O'Brien",
             "<b>\"x\"</b>",
             "\xff\xfe",
             "individual.surname",
             "individual.ind_ref",
             "SELECT * FROM individual",
             "SELECT TOP 1 surname AS Surname, forenames AS Forenames FROM individual",
             "UPDATE individual SET surname = 'x'",
             "DELETE FROM location",
             "01/02/2003",
             "2003-02-01",
             "{00000000-0000-0000-0000-000000000000}"};
  s.inputs = 0;
  ResetDatabase();
  std::atexit(AtExit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  State& s = S();
  if (++s.inputs % kCheckEvery == 0) CheckIntegrity();
  ResetDatabase();
  FuzzedDataProvider fdp(data, size);
  // Relative file names of the members resolve in the temporary directory; libFuzzer's own
  // (corpus, artifacts) in the directory it was started in, restored before it writes them.
  fs::current_path(s.dir);
  {
    RequestScope scope;
    ThreadContext::Current().ConnectionString = s.workConnection;
    Input in{fdp, {}, {}};
    for (int c = 0; c < kMaxCalls && fdp.remaining_bytes() > 0; ++c) {
      try {
        if (fdp.ConsumeIntegralInRange(0, 3) == 0)
          in.Create();
        else
          in.Call();
      } catch (const Error&) {
      }
    }
    BreakCycles(in.objects, in.kept);
  }
  db::ClearThreadPool();
  fs::current_path(s.home);
  return 0;
}
