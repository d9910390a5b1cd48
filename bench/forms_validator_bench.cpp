// FormValidator.IsValid through dispatch on the embedded database: a committed form of 50
// registered fields against one of 5, each posted as rendered. Prints the ratio of the cost per
// field of the two, which stays near or below 1 when the check is linear in the fields.
//
// Each form holds single fields and check-box groups of two in the same proportion (one group
// per five fields), so the two differ only in size.
#include <benchmark/benchmark.h>

#include <quillon/quillon.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "ratio_reporter.hpp"

namespace {

using quillon::CallKind;
using quillon::Variant;

Variant Call(quillon::Object& o, const char* member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}

void IsValidOfFields(benchmark::State& state, int fields) {
  quillon::bench::BenchDatabase database(false);

  // Render and commit the form; post every field as rendered.
  auto render = quillon::CreateObject("quillon.FormValidator");
  Call(*render, "Securita", {5});
  auto context = quillon::CreateObject("Host.ScriptingContext");
  for (int i = 0; i < fields; i += 5) {
    for (int k = 0; k < 3; ++k) {
      const std::string name = "Field" + std::to_string(i + k), value = "Value of field " + std::to_string(i + k);
      Call(*render, "Readonly", {name, value});
      Call(*context, "AddFormField", {name, value});
    }
    const std::string group = "Group" + std::to_string(i);
    for (const char* value : {"first", "second"}) {
      Call(*render, "Readonly", {group, value});
      Call(*context, "AddFormField", {group, value});
    }
  }
  Call(*render, "Commit");
  Call(*context, "AddFormField", {"FormGuid", Call(*render, "sFormGuid", {}, CallKind::PropertyGet)});

  auto check = quillon::CreateObject("quillon.FormValidator");
  Call(*check, "OnStartPage", {context});
  Call(*check, "Securita", {5});
  for (auto _ : state) {
    std::vector<Variant> args{Variant("")};
    if (!check->Invoke("IsValid", CallKind::Method, args).ToBool())
      state.SkipWithError(("the post was refused: " + args[0].ToString()).c_str());
  }
}

void BM_IsValid_5Fields(benchmark::State& state) { IsValidOfFields(state, 5); }
void BM_IsValid_50Fields(benchmark::State& state) { IsValidOfFields(state, 50); }

BENCHMARK(BM_IsValid_5Fields)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_IsValid_50Fields)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quillon::bench::RatioReporter reporter;
  reporter.SetBytes("BM_IsValid_5Fields", 5);
  reporter.SetBytes("BM_IsValid_50Fields", 50);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Report("IsValid cost per field, 50 fields / 5 fields", "BM_IsValid_50Fields", "BM_IsValid_5Fields",
                  quillon::bench::Target::AtMost(1.5));
  benchmark::Shutdown();
  return 0;
}
