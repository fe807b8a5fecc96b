// SPDX-License-Identifier: MIT
// A console reporter that also keeps each benchmark's time per item, so the
// run can end with ratios between peers measured in that same run.
#ifndef KCOS_BENCH_RATIO_REPORTER_H
#define KCOS_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kcos::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Every benchmark handles this many elements per iteration.
  explicit RatioReporter(std::size_t elements_per_iteration)
      : elements_per_iteration_(elements_per_iteration) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // Real time per item in ns of the benchmark named name (the fastest
  // repetition when there are several), or 0 if it did not run.
  double ns_per_item(const std::string& name) const;

  // Prints "what: ours vs peer = R x" lines: how many times faster the first
  // benchmark of each pair is.
  void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs) const;

 private:
  std::size_t elements_per_iteration_;
  std::map<std::string, double> ns_;
};

}  // namespace kcos::bench

#endif
