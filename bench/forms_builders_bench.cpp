// Form builders through dispatch with both dictionaries filled, so that a fragment costs no
// statement: BuildUser with every row, BuildAddress without list rows. Each fragment gets a
// new validator, as a page does. Runs on one thread and on every core, and prints the
// fragments per second of each and the all-cores figure over cores x the one-thread figure,
// which stays near 1 when nothing is shared between threads but the dictionaries (read only).
// The same figure of a reference that shares nothing at all (rows of text built in a local
// string, labels from a thread's own map) shows what the machine itself gives: a figure well
// below 1 for both means busy or throttled cores, one for the builders alone shared state.
// Nothing is shared, so what limits the builders on every core is allocation and memory
// traffic: they write each fragment into one reserved buffer (labels, encoded values and
// fixed texts appended in place) and a new validator's GUID takes no system call of its own
// (see docs/forms.md, "Row conventions" and "GUIDs").
#include <benchmark/benchmark.h>

#include <quillon/quillon.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "bench_database.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

// The demo database and the two dictionaries filled from it, shared by every thread.
quillon::bench::DemoSite* g_site = nullptr;

void UseSite() {
  auto& c = quillon::ThreadContext::Current();
  c.ConnectionString = g_site->connection;
  c.TextID = 1;
  c.DictShowText = g_site->showText;
  c.DictWebConfig = g_site->webConfig;
}

std::vector<Variant> UserArgs(const Variant& validator) {
  return {int16_t{2 | 4 | 8 | 16 | 32 | 64 | 256 | 512},
          int16_t{2 | 16 | 256},
          int16_t{4 | 128},
          false,
          "",
          "Dr",
          "Anne",
          "O'Neill",
          "01-Jan-1970",
          "F",
          "anne@example.org",
          "01483",
          "123456",
          "12",
          "",
          "654321",
          "",
          "AB123456C",
          false,
          0,
          0,
          0,
          "",
          "",
          "",
          false,
          "",
          "Dear Dr O'Neill",
          "OBE",
          int16_t{1024},
          int16_t{1024 | 2048},
          int16_t{2048},
          int16_t{0},
          false,
          validator};
}

std::vector<Variant> AddressArgs(const Variant& validator) {
  return {int16_t{4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 2048},
          int16_t{64 | 512},
          "Flat 2, 10 High St",
          "Home",
          "10 High Street",
          "Flat 2",
          "Stoke",
          "Guildford",
          "Surrey",
          "GU1 1AA",
          "United Kingdom",
          "1",
          12,
          "",
          "Y",
          true,
          "INDIVIDUAL",
          5,
          7,
          "",
          "Ring twice",
          "",
          validator};
}

void Fragments(benchmark::State& state, const char* member, std::vector<Variant> (*args)(const Variant&)) {
  UseSite();
  auto page = quillon::CreateObject("quillon.address");
  size_t bytes = 0;
  for (auto _ : state) {
    auto validator = quillon::CreateObject("quillon.FormValidator");
    std::vector<Variant> a = args(Variant(validator));
    bytes += page->Invoke(member, CallKind::Method, a).ToString().size();
  }
  if (bytes == 0) state.SkipWithError("no fragment");
  state.SetItemsProcessed(state.iterations());
  quillon::db::ClearThreadPool();
}

void BM_BuildUser_OneThread(benchmark::State& state) { Fragments(state, "BuildUser", UserArgs); }
void BM_BuildUser_AllCores(benchmark::State& state) { Fragments(state, "BuildUser", UserArgs); }
void BM_BuildAddress_OneThread(benchmark::State& state) { Fragments(state, "BuildAddress", AddressArgs); }
void BM_BuildAddress_AllCores(benchmark::State& state) { Fragments(state, "BuildAddress", AddressArgs); }

// The reference: a fragment of about the builders' size built from a thread's own labels.
void Reference(benchmark::State& state) {
  std::unordered_map<std::string, std::string> labels;
  for (int i = 0; i < 40; ++i) labels["General" + std::to_string(i)] = "Label " + std::to_string(i) + ":";
  size_t bytes = 0;
  for (auto _ : state) {
    std::string fragment;
    for (int i = 0; i < 40; ++i) {
      fragment += "<tr>\r\n   <td class=\"Text\">*   </td>\r\n   <td class=\"Text\">";
      fragment += labels["General" + std::to_string(i)];
      fragment += "&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\"><input type=\"text\" name=\"Field";
      fragment += std::to_string(i) + "\" value=\"" + std::to_string(i * 7919) + "\"/>   </td>\r\n</tr>\r\n";
    }
    bytes += fragment.size();
    benchmark::DoNotOptimize(fragment.data());
  }
  if (bytes == 0) state.SkipWithError("no fragment");
  state.SetItemsProcessed(state.iterations());
}
void BM_Reference_OneThread(benchmark::State& state) { Reference(state); }
void BM_Reference_AllCores(benchmark::State& state) { Reference(state); }

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_BuildUser_OneThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildUser_AllCores)->Threads(kCores)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildAddress_OneThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildAddress_AllCores)->Threads(kCores)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Reference_OneThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Reference_AllCores)->Threads(kCores)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::DemoSite site;
  g_site = &site;

  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using quillon::bench::Target;
  const std::string cores = std::to_string(kCores);
  const std::string scaling = " fragments per second, " + cores + " threads / (" + cores + " x one thread)";
  // Ratio gives time per fragment: one thread's over all cores' is the speed-up.
  const std::optional<double> reference = reporter.Ratio("BM_Reference_OneThread", "BM_Reference_AllCores");
  auto perCore = [](std::optional<double> speedUp) -> std::optional<double> {
    if (!speedUp) return std::nullopt;
    return *speedUp / kCores;
  };
  reporter.Record("reference that shares nothing:" + scaling, perCore(reference), Target::None());
  for (const char* form : {"BuildUser", "BuildAddress"}) {
    const std::string one = std::string("BM_") + form + "_OneThread", all = std::string("BM_") + form + "_AllCores";
    const std::optional<double> speedUp = reporter.Ratio(one, all);
    char detail[96] = "";
    if (speedUp)
      std::snprintf(detail, sizeof detail, "one thread %.0f/s, %d threads %.0f/s", 1.0 / *reporter.Seconds(one), kCores,
                    1.0 / *reporter.Seconds(all));
    reporter.Record(form + scaling, perCore(speedUp), Target::AtLeast(0.75), detail);
    reporter.Record(std::string(form) + " scaling / the reference's",
                    speedUp && reference ? std::optional(*speedUp / *reference) : std::nullopt, Target::None());
  }
  benchmark::Shutdown();
  quillon::ThreadContext::Current().DictShowText = nullptr;
  quillon::ThreadContext::Current().DictWebConfig = nullptr;
  return 0;
}
