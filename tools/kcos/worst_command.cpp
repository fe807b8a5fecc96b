// SPDX-License-Identifier: MIT
#include "worst_command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "evaluation.h"
#include "progress_bar.h"

namespace kcos::tool {
namespace {

std::string point_line(const char* label, const sweep::Point& p) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %.6f  %-24s %-24s %-24s\n", label, p.error_ulps,
                hex_float(p.x).c_str(), hex_float(p.y).c_str(), hex_float(p.result).c_str());
  return line;
}

}  // namespace

std::string format_worst(const WorstOptions& o, const WorstResult& r) {
  char line[160];
  std::string s;
  std::snprintf(line, sizeof line, "kcos worst: seed %" PRIu64 ", %" PRIu64 " evaluations, rounding %s\n",
                o.seed, r.evaluations, sweep::rounding_title(o.rounding));
  s += line;
  std::snprintf(line, sizeof line, "%-10s %-9s %-24s %-24s %-24s\n", "", "error", "x", "y", "result");
  s += line;
  if (r.branches.size() > 1) {
    for (const BranchResult& b : r.branches) s += point_line(std::string(branch_name(b.branch)).c_str(), b.worst);
    s += "\n";
  }
  for (const sweep::Point& p : r.best) s += point_line("", p);
  if (!r.best.empty()) {
    const std::string mode = o.rounding == sweep::Rounding::nearest
                                 ? std::string()
                                 : " --rounding " + std::string(sweep::rounding_name(o.rounding));
    s += "\nworst: kcos eval bits:" + bits_hex(r.best[0].x) + " bits:" + bits_hex(r.best[0].y) + mode + "\n";
  }
  return s;
}

int run_worst(WorstOptions o, std::ostream& out) {
  ProgressBar bar(o.budget);
  o.progress = [&bar](std::uint64_t done) { bar.update(done); };
  const WorstResult r = search_worst(o);
  bar.finish();
  out << format_worst(o, r);
  return 0;
}

}  // namespace kcos::tool
