// Linearity of the card check (cost per input byte of a 1 MiB number text against a 1 KiB
// one) and, for information, the regular-expression test on a long subject against a short
// one. The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/regional.hpp"
#include "utilities/cccheck.hpp"
#include "utilities/reg_ex.hpp"
#include "ratio_reporter.hpp"

namespace {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// Digit groups with the separators and other characters pages send (n bytes of UTF-8).
std::string CardText(size_t n) {
  static const std::string groups = "4111 1111-1111 1111 \xC3\xA9 ";
  std::string s;
  s.reserve(n + groups.size());
  while (s.size() + groups.size() <= n) s += groups;
  while (s.size() < n) s.push_back('7');
  return s;
}

std::string Words(size_t n) {
  static const std::string words = "members area addresses reports and statements ";
  std::string s;
  s.reserve(n + words.size());
  while (s.size() < n) s += words;
  s.resize(n);
  return s;
}

void CardCheck(benchmark::State& state, std::string number) {
  quillon::cccheck check;
  std::string month = "12", year = "2030";
  for (auto _ : state) benchmark::DoNotOptimize(check.fCheckCC(number, "V", month, year));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * number.size()));
}

void RegExTest(benchmark::State& state, std::string pattern, std::string subject) {
  quillon::RegEx re;
  for (auto _ : state) benchmark::DoNotOptimize(re.TestRegExp(pattern, subject));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

}  // namespace

int main(int argc, char** argv) {
  quillon::bench::RatioReporter reporter;
  auto card = [&](const std::string& name, std::string input) {
    reporter.SetBytes(name, input.size());
    benchmark::RegisterBenchmark(name.c_str(), CardCheck, std::move(input));
  };
  auto regex = [&](const std::string& name, std::string pattern, std::string subject) {
    reporter.SetBytes(name, subject.size());
    benchmark::RegisterBenchmark(name.c_str(), RegExTest, std::move(pattern), std::move(subject));
  };
  card("fCheckCC/1KiB", CardText(kKiB));
  card("fCheckCC/1MiB", CardText(kMiB));
  // A whole-text check that matches, and a search that finds nothing.
  regex("TestRegExp-whole/1KiB", "^[a-z ]+$", Words(kKiB));
  regex("TestRegExp-whole/1MiB", "^[a-z ]+$", Words(kMiB));
  regex("TestRegExp-search/1KiB", "(cat|dog)s?\\d", Words(kKiB));
  regex("TestRegExp-search/1MiB", "(cat|dog)s?\\d", Words(kMiB));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  using quillon::bench::Target;
  std::printf("\nCost per input byte, long / short input:\n");
  reporter.Report("fCheckCC cost per byte, 1 MiB / 1 KiB", "fCheckCC/1MiB", "fCheckCC/1KiB", Target::AtMost(1.5));
  reporter.Report("TestRegExp whole-text match cost per byte, 1 MiB / 1 KiB", "TestRegExp-whole/1MiB",
                  "TestRegExp-whole/1KiB", Target::None());
  reporter.Report("TestRegExp search, no match, cost per byte, 1 MiB / 1 KiB", "TestRegExp-search/1MiB",
                  "TestRegExp-search/1KiB", Target::None());
  return 0;
}
