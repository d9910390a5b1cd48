// Benchmark helper: the console reporter, which also keeps every benchmark's best real time
// per iteration (over its repetitions: the run least disturbed by other work on the machine),
// so that a program can print ours / reference ratios in the same process after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
      auto [it, fresh] = seconds_.try_emplace(r.run_name.function_name, t);
      if (!fresh && t < it->second) it->second = t;
    }
  }

  // Makes Ratio compare the benchmark `name` per byte of an input of `bytes` bytes.
  void SetBytes(const std::string& name, size_t bytes) { bytes_[name] = static_cast<double>(bytes); }

  // The best time per iteration of `name` in seconds, or nothing when it did not run.
  std::optional<double> Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
  }

  // The time of `ours` over that of `reference` (per byte where SetBytes gave sizes), or
  // nothing when either did not run.
  std::optional<double> Ratio(const std::string& ours, const std::string& reference) const {
    const std::optional<double> a = Time(ours), b = Time(reference);
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  }

 private:
  std::optional<double> Time(const std::string& name) const {
    auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    auto size = bytes_.find(name);
    return size == bytes_.end() ? it->second : it->second / size->second;
  }

  std::map<std::string, double> seconds_;
  std::map<std::string, double> bytes_;
};

}  // namespace quillon::bench
