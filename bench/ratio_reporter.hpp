// Benchmark helper: the console reporter, which also keeps every benchmark's best real time
// per iteration (over its repetitions: the run least disturbed by other work on the machine),
// so that a program can print ours / reference ratios in the same process after the runs.
//
// Report and Record print each figure with its target after the table and, when the
// environment variable QUILLON_BENCH_TABLE names a file, append it there as one line of five
// tab-separated fields: program, what is compared, figure, target, met ("yes", "no", or "-"
// for a figure without a target). scripts/bench.sh --table gathers these lines into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon::bench {

// What a figure is held to: at most or at least a bound, or nothing (a figure for information).
// `unit` follows both the bound and the figure when printed ("x", " us").
struct Target {
  enum class Kind { kAtMost, kAtLeast, kNone };
  Kind kind = Kind::kNone;
  double bound = 0;
  std::string unit;
  std::string note;  // printed after the bound, e.g. "(not linear)"

  static Target AtMost(double bound, std::string unit = "", std::string note = "") {
    return {Kind::kAtMost, bound, std::move(unit), std::move(note)};
  }
  static Target AtLeast(double bound, std::string unit = "", std::string note = "") {
    return {Kind::kAtLeast, bound, std::move(unit), std::move(note)};
  }
  static Target None() { return {}; }

  // The figure with as many decimals as a benchmark's noise leaves meaningful.
  std::string Format(double figure) const {
    char text[64];
    const double size = std::fabs(figure);
    std::snprintf(text, sizeof text, size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : "%.2f", figure);
    return text + unit;
  }
  std::string Text() const {
    if (kind == Kind::kNone) return "for information";
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.2f", bound);
    std::string number = shown;  // without trailing zeros: "1.3", "100"
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
    std::string text = (kind == Kind::kAtMost ? "<= " : ">= ") + number + unit;
    return note.empty() ? text : text + " " + note;
  }
  // "yes" or "no", or "-" when there is no target or no figure.
  std::string Met(std::optional<double> figure) const {
    if (kind == Kind::kNone || !figure) return "-";
    return (kind == Kind::kAtMost ? *figure <= bound : *figure >= bound) ? "yes" : "no";
  }
};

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

  // Records Ratio(ours, reference) as the figure `what` held to `target`.
  void Report(const std::string& what, const std::string& ours, const std::string& reference, const Target& target,
              const std::string& detail = "") const {
    Record(what, Ratio(ours, reference), target, detail);
  }

  // Prints `figure` (nothing: "not run", when a benchmark it needs did not run) with its
  // target and `detail`, and appends it to the table file (see the top of this file), with
  // `detail` in brackets after `what`.
  static void Record(const std::string& what, std::optional<double> figure, const Target& target,
                     const std::string& detail = "") {
    const std::string shown = figure ? target.Format(*figure) : "not run", met = target.Met(figure);
    std::printf("%-64s %9s  (target %s)%s%s\n", what.c_str(), shown.c_str(), target.Text().c_str(),
                met == "no" ? "  MISSED" : "", detail.empty() ? "" : ("  " + detail).c_str());
    std::fflush(stdout);
    const char* file = std::getenv("QUILLON_BENCH_TABLE");
    if (!file || !*file) return;
    FILE* out = std::fopen(file, "a");
    if (!out) {
      std::fprintf(stderr, "cannot append to %s (QUILLON_BENCH_TABLE): %s\n", file, std::strerror(errno));
      return;
    }
    const std::string described = detail.empty() ? what : what + " (" + detail + ")";
    std::fprintf(out, "%s\t%s\t%s\t%s\t%s\n", program_invocation_short_name, described.c_str(), shown.c_str(),
                 target.Text().c_str(), met.c_str());
    std::fclose(out);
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
