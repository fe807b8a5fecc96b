// SPDX-License-Identifier: MIT
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace kcos::bench {

// Sets up repeated benchmarks, turns their reported times into ns per element and prints ratios
// between pairs of them. ReportRuns fills ns_, keyed by function name, and the lookups behind
// print_ratios read it, so ratios can be had only after the runs are reported. The statistic's
// name "min" has to match the one ReportRuns looks for, or the fastest repetition is not picked
// up.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, int repetitions, double min_time) {
  return b->Repetitions(repetitions)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->MinTime(min_time);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    // With repetitions, the fastest repetition: on a shared machine the
    // other tenants only ever add time.
    const bool best = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
    if (r.run_type == Run::RT_Aggregate && !best) continue;
    // The first plain run is kept as a fallback and later repetitions do not replace it. The "min"
    // aggregate skips this test, so it overwrites the fallback.
    if (r.run_type == Run::RT_Iteration && ns_.count(r.run_name.function_name) != 0) continue;
    const auto elements = r.counters.find("elements");
    const double per_iteration =
        elements != r.counters.end() ? elements->second.value : static_cast<double>(default_elements_);
    // Time per iteration (for the min aggregate, the fastest repetition's),
    // in the benchmark's time unit, over the elements of one iteration.
    const double ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    // A time of 2 in microseconds becomes 2 * 1e9 / 1e6 = 2000 ns; over 4096 elements that stores
    // about 0.488.
    ns_[r.run_name.function_name] = ns / per_iteration;
  }
}

double RatioReporter::ns_per_element(const std::string& name) const {
  const auto it = ns_.find(name);
  return it == ns_.end() ? 0.0 : it->second;
}

void RatioReporter::print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs,
                                 const std::map<std::string, double>& errors,
                                 const std::map<std::string, std::string>& targets) const {
  std::printf("\nRatios from this run (how many times faster the first is; >1 is faster):\n");
  const auto labelled = [&targets](const std::string& name) {
    const auto t = targets.find(name);
    return t == targets.end() ? name : name + " [" + t->second + "]";
  };
  for (const auto& [ours, peer] : pairs) {
    const double a = ns_per_element(ours), b = ns_per_element(peer);
    // Zero marks a benchmark that did not run; skipping it also keeps b / a from dividing by zero.
    if (a == 0 || b == 0) continue;
    // The ratio is the peer's time over ours: 0.5 ns against 2 ns prints 4.00x.
    std::printf("  %-50s vs %-50s %6.2fx   (%.3f vs %.3f ns per element", labelled(ours).c_str(),
                labelled(peer).c_str(), b / a, a, b);
    const auto ea = errors.find(ours), eb = errors.find(peer);
    if (ea != errors.end() && eb != errors.end()) {
      std::printf("; largest error %.3f vs %.3f ulp", ea->second, eb->second);
    }
    std::printf(")\n");
  }
}

}  // namespace kcos::bench
