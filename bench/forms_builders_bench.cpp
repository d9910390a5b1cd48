// Form builders through dispatch with both dictionaries filled, so that a fragment costs no
// statement: BuildUser with every row, BuildAddress without list rows. Each fragment gets a
// new validator, as a page does. Runs on one thread and on every core, and prints the
// fragments per second of each and the all-cores figure over cores x the one-thread figure,
// which stays near 1 when nothing is shared between threads but the dictionaries (read only).
#include <benchmark/benchmark.h>

#include <quillon/quillon.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "bench_database.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

Variant Call(quillon::Object& o, const char* member, std::vector<Variant> args = {}) {
  return o.Invoke(member, CallKind::Method, args);
}

// The demo database and the two dictionaries filled from it, shared by every thread.
struct Site {
  std::string connection;
  std::shared_ptr<quillon::Object> showText, webConfig;
};
Site* g_site = nullptr;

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

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_BuildUser_OneThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildUser_AllCores)->Threads(kCores)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildAddress_OneThread)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_BuildAddress_AllCores)->Threads(kCores)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::BenchDatabase database(true);
  Site site;
  site.connection = database.ConnectionString();
  {
    auto c = quillon::db::Open(site.connection);
    // The two labels the demo texts lack, so that every label the forms ask for is held.
    c->Execute(
        "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', "
        "'Display Name', 1, 'Display Name:')");
    c->Execute(
        "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', "
        "'NiNumber', 1, 'NI Number:')");
    c->Close();
  }
  site.showText = quillon::CreateObject("CaprockDCT.Dictionary");
  site.webConfig = quillon::CreateObject("CaprockDCT.Dictionary");
  Call(*site.showText, "LoadShowText", {site.connection});
  Call(*site.webConfig, "LoadWebConfig", {site.connection});
  g_site = &site;

  quillon::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* form : {"BuildUser", "BuildAddress"}) {
    const std::string one = std::string("BM_") + form + "_OneThread", all = std::string("BM_") + form + "_AllCores";
    // Ratio gives time per fragment: one thread's over all cores' is the speed-up.
    if (auto speedUp = reporter.Ratio(one, all)) {
      const double perSecondOne = 1.0 / *reporter.Seconds(one), perSecondAll = 1.0 / *reporter.Seconds(all);
      std::printf(
          "%s fragments per second: one thread %.0f, %d threads %.0f; all cores / (cores x one) = %.2f "
          "(target >= 0.75)\n",
          form, perSecondOne, kCores, perSecondAll, *speedUp / kCores);
    }
  }
  benchmark::Shutdown();
  quillon::ThreadContext::Current().DictShowText = nullptr;
  quillon::ThreadContext::Current().DictWebConfig = nullptr;
  return 0;
}
