// SPDX-License-Identifier: MIT
// A console reporter that also keeps each benchmark's time per element, so
// the run can end with ratios between peers measured in that same run.
#ifndef KCOS_BENCH_RATIO_REPORTER_H
#define KCOS_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kcos::bench {

// Runs b `repetitions` times, each at least min_time seconds, and adds the
// "min" statistic the reporter takes the time from.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, int repetitions, double min_time);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // A benchmark handles this many elements per iteration unless it says
  // otherwise in its counter "elements".
  explicit RatioReporter(std::size_t default_elements) : default_elements_(default_elements) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // Real time per element in ns of the benchmark named name (the fastest
  // repetition when there are several), or 0 if it did not run.
  double ns_per_element(const std::string& name) const;

  // Prints "ours [target] vs peer [target] R x" lines: how many times
  // faster the first benchmark of each pair is, with the vector unit each
  // runs on where `targets` names it and both largest errors where
  // `errors` names both.  Pairs of which either side did not run are left
  // out.
  void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs,
                    const std::map<std::string, double>& errors = {},
                    const std::map<std::string, std::string>& targets = {}) const;

 private:
  std::size_t default_elements_;
  std::map<std::string, double> ns_;
};

}  // namespace kcos::bench

#endif
