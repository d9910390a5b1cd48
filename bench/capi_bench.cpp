// The cost of a late-bound call through the C interface (quillon.h) against the same call
// through the C++ one in the same process: a trivial member (a dictionary's Count) and
// BuildAddress on the demo database. The C interface may add at most 1.2 x a C++ Invoke on the
// trivial member. bench/python_call_bench.py measures the Python package against the C++ runs.
//
// `capi_bench --calls=N` runs neither table nor ratios but N calls of Count through each path,
// each path in a function of its own, for counting instructions per call under callgrind
// (scripts/capi-callgrind.sh), which the machine's load does not disturb.
#include <benchmark/benchmark.h>
#include <quillon/quillon.h>
#include <quillon/quillon.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_database.hpp"
#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

quillon::bench::DemoSite* g_site = nullptr;

constexpr int16_t kRows = 4 | 8 | 16 | 32 | 64 | 128 | 512 | 1024 | 2048;
constexpr int16_t kMandatory = 64 | 512;
// BuildAddress's arguments before the validator: rows, mandatory rows, display name .. comments.
const char* const kTexts[] = {"Home",   "",       "12 Station Road", "Flat 2",         "",
                              "Woking", "Surrey", "GU21 4AA",        "United Kingdom", "1"};

void CppCount(benchmark::State& state) {
  auto dict = quillon::CreateObject("Scripting.Dictionary");
  std::vector<Variant> none;
  for (auto _ : state) benchmark::DoNotOptimize(dict->Invoke("Count", CallKind::Method, none));
}

void CCount(benchmark::State& state) {
  quillon_object* dict = nullptr;
  quillon_create("Scripting.Dictionary", QUILLON_NUL_TERMINATED, &dict, nullptr);
  quillon_variant result{};
  for (auto _ : state) {
    if (quillon_invoke(dict, "Count", 5, QUILLON_METHOD, nullptr, 0, &result, nullptr) != 0)
      state.SkipWithError("Count failed");
    benchmark::DoNotOptimize(result);
  }
  quillon_release(dict, nullptr);
}

// The loops of the benchmarks above, apart, so that callgrind can count each one alone.
[[gnu::noinline]] void CppCountCalls(quillon::Object& dict, long calls) {
  std::vector<Variant> none;
  for (long i = 0; i < calls; ++i) benchmark::DoNotOptimize(dict.Invoke("Count", CallKind::Method, none));
}

[[gnu::noinline]] bool CCountCalls(quillon_object* dict, long calls) {
  quillon_variant result{};
  for (long i = 0; i < calls; ++i) {
    if (quillon_invoke(dict, "Count", 5, QUILLON_METHOD, nullptr, 0, &result, nullptr) != 0) return false;
    benchmark::DoNotOptimize(result);
  }
  return true;
}

int CountCalls(long calls) {
  auto dict = quillon::CreateObject("Scripting.Dictionary");
  CppCountCalls(*dict, calls);
  quillon_object* handle = nullptr;
  if (quillon_create("Scripting.Dictionary", QUILLON_NUL_TERMINATED, &handle, nullptr) != 0 ||
      !CCountCalls(handle, calls)) {
    std::fprintf(stderr, "Count through the C interface failed\n");
    return 1;
  }
  quillon_release(handle, nullptr);
  quillon::ThreadContext::Current() = {};
  std::printf("%ld calls of Count through each path\n", calls);
  return 0;
}

void UseSite(quillon::Object& page) {
  std::vector<Variant> a{g_site->connection};
  page.Invoke("Connection", CallKind::Method, a);
  a = {int32_t{1}};
  page.Invoke("TextID", CallKind::Method, a);
  a = {g_site->showText};
  page.Invoke("appDictShowText", CallKind::Method, a);
  a = {g_site->webConfig};
  page.Invoke("appDictWebConfig", CallKind::Method, a);
}

void CppBuildAddress(benchmark::State& state) {
  auto page = quillon::CreateObject("quillon.address");
  UseSite(*page);
  std::vector<Variant> args{kRows, kMandatory};
  for (const char* t : kTexts) args.emplace_back(t);
  for (Variant v : {Variant(int32_t{0}), Variant(""), Variant("Y"), Variant(true), Variant("INDIVIDUAL"),
                    Variant(int32_t{1}), Variant(int32_t{1}), Variant(""), Variant("Side door"), Variant("")})
    args.push_back(v);
  for (auto _ : state) {
    std::vector<Variant> call = args;
    auto validator = quillon::CreateObject("quillon.FormValidator");
    call.emplace_back(validator);
    benchmark::DoNotOptimize(page->Invoke("BuildAddress", CallKind::Method, call));
  }
}

quillon_variant Text(const char* s) {
  quillon_variant v{QUILLON_STRING, 0, {}};
  v.v.str = {s, std::strlen(s)};
  return v;
}
quillon_variant Number(int16_t kind, int32_t n) {
  quillon_variant v{kind, 0, {}};
  if (kind == QUILLON_INTEGER)
    v.v.integer = static_cast<int16_t>(n);
  else if (kind == QUILLON_BOOLEAN)
    v.v.boolean = n;
  else
    v.v.lng = n;
  return v;
}

void CBuildAddress(benchmark::State& state) {
  // The page and its settings as in the C++ run; the call itself through the C interface.
  auto cppPage = quillon::CreateObject("quillon.address");
  UseSite(*cppPage);
  quillon_object* page = nullptr;
  quillon_create("quillon.address", QUILLON_NUL_TERMINATED, &page, nullptr);
  quillon_variant settings[] = {Text(g_site->connection.c_str())};
  quillon_invoke(page, "Connection", QUILLON_NUL_TERMINATED, QUILLON_METHOD, settings, 1, nullptr, nullptr);
  std::vector<quillon_variant> args{Number(QUILLON_INTEGER, kRows), Number(QUILLON_INTEGER, kMandatory)};
  for (const char* t : kTexts) args.push_back(Text(t));
  for (quillon_variant v :
       {Number(QUILLON_LONG, 0), Text(""), Text("Y"), Number(QUILLON_BOOLEAN, -1), Text("INDIVIDUAL"),
        Number(QUILLON_LONG, 1), Number(QUILLON_LONG, 1), Text(""), Text("Side door"), Text("")})
    args.push_back(v);
  args.push_back(quillon_variant{QUILLON_OBJECT, 0, {}});
  quillon_variant result{};
  for (auto _ : state) {
    quillon_object* validator = nullptr;
    quillon_create("quillon.FormValidator", QUILLON_NUL_TERMINATED, &validator, nullptr);
    args.back().v.object = validator;
    if (quillon_invoke(page, "BuildAddress", 12, QUILLON_METHOD, args.data(), args.size(), &result, nullptr) != 0)
      state.SkipWithError("BuildAddress failed");
    benchmark::DoNotOptimize(result);
    quillon_variant_clear(&result);
    quillon_release(validator, nullptr);
  }
  quillon_release(page, nullptr);
}

BENCHMARK(CppCount)->Repetitions(12);
BENCHMARK(CCount)->Repetitions(12);
BENCHMARK(CppBuildAddress)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(CBuildAddress)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--calls=", 8) == 0) {
    const long calls = std::strtol(argv[1] + 8, nullptr, 10);
    if (calls <= 0) {
      std::fprintf(stderr, "--calls takes a positive number\n");
      return 2;
    }
    return CountCalls(calls);
  }
  benchmark::Initialize(&argc, argv);
  quillon::bench::DemoSite site;
  g_site = &site;

  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using quillon::bench::Target;
  reporter.Report("C interface / C++ Invoke, trivial member (Count)", "CCount", "CppCount", Target::AtMost(1.2));
  reporter.Report("C interface / C++ Invoke, BuildAddress", "CBuildAddress", "CppBuildAddress", Target::None());
  benchmark::Shutdown();
  quillon::ThreadContext::Current() = {};
  return 0;
}
