// SPDX-License-Identifier: MIT
#include "commands/accuracy_report.h"

#include <cinttypes>
#include <cstdio>

#include "text/json_writer.h"
#include "text/number_format.h"

namespace kcos::tool {
namespace {

// Turns a sweep's plan or report into the strings kcos accuracy shows, as text or as JSON; the
// functions return what they build and leave the writing to the caller. Shares and the mean are
// taken over r.samples, the samples evaluated, not over the number planned, so the figures of an
// interrupted sweep still fit together. With no samples, share and mean_error give 0 instead of
// dividing by zero. The text functions format fixed-width parts into a 256-byte buffer and append
// parts such as hex floats and bars as strings.
double share(std::uint64_t n, std::uint64_t of) {
  return of == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
}

double mean_error(const sweep::Report& r) {
  return r.samples == 0 ? 0.0 : r.error_sum / static_cast<double>(r.samples);
}

}  // namespace

std::string accuracy_header(const sweep::Plan& plan, const AccuracyRun& run, Rounding mode) {
  char line[256];
  std::snprintf(line, sizeof line,
                "kcos accuracy: %" PRIu64 " samples, region %s, seed %" PRIu64 ", %u thread%s, rounding %s\n",
                plan.samples, run.region_name.c_str(), run.seed, plan.threads, plan.threads == 1 ? "" : "s",
                rounding_title(mode));
  return line;
}

std::string format_summary(const sweep::Report& r, const AccuracyRun& run) {
  char line[256];
  std::string s;
  // r.samples counts what was evaluated, while r.plan still holds the number requested; a partial
  // report needs both.
  if (r.partial) {
    std::snprintf(line, sizeof line,
                  "partial: interrupted after %" PRIu64 " of %" PRIu64 " samples; the report is theirs\n",
                  r.samples, r.plan.samples);
    s += line;
  }
  std::snprintf(line, sizeof line, "largest error      %.4f ulp\n", r.worst.error_ulps);
  s += line;
  s += "  at x = " + hex_float(r.worst.x) + " (bits:" + bits_hex(r.worst.x) + "),\n";
  s += "     y = " + hex_float(r.worst.y) + " (bits:" + bits_hex(r.worst.y) + ")\n";
  s += "  result " + hex_float(r.worst.result) + " (bits:" + bits_hex(r.worst.result) + ")\n";
  std::snprintf(line, sizeof line, "mean error         %.4f ulp\n", mean_error(r));
  s += line;
  // Rounding to nearest is the unmarked case; another mode puts its title after "correctly
  // rounded", with the space carried in this string.
  const std::string mode = r.rounding == Rounding::nearest
                               ? std::string()
                               : std::string(" ") + rounding_title(r.rounding);
  std::snprintf(line, sizeof line, "correctly rounded%s  %.3f%% (%" PRIu64 " of %" PRIu64 ")\n", mode.c_str(),
                share(r.correctly_rounded, r.samples), r.correctly_rounded, r.samples);
  s += line;
  s += "errors by tenth of an ulp:\n";
  for (std::size_t k = 0; k < sweep::kHistogramBuckets; ++k) {
    const std::uint64_t n = r.histogram[k];
    const double p = share(n, r.samples);
    // One '#' for each 2%, rounded up by adding 0.999 before truncating: 3% gives 1.5 + 0.999, so
    // 2 marks, and 0.01% still gives 1. An empty bucket gets none, and neither does one under
    // 0.002%, whose sum stays below 1.
    const auto bar = static_cast<std::size_t>(p / 2 + (n > 0 ? 0.999 : 0.0));
    // Bucket k covers [k/10, (k+1)/10), so k = 3 prints [0.3, 0.4). The last has no upper end, and
    // its label is a literal: it follows on from the others only while the last index is 10.
    if (k + 1 < sweep::kHistogramBuckets) {
      std::snprintf(line, sizeof line, "  [%.1f, %.1f)  %10" PRIu64 "  %7.3f%%  ",
                    static_cast<double>(k) / 10, static_cast<double>(k + 1) / 10, n, p);
    } else {
      std::snprintf(line, sizeof line, "  [1.0, inf)  %10" PRIu64 "  %7.3f%%  ", n, p);
    }
    s += line + std::string(bar, '#') + "\n";
  }
  // A run timed at 0 s reports a rate of 0 instead of dividing by it; 5,000,000 samples in 2 s
  // print as 2.5 M samples/s.
  std::snprintf(line, sizeof line, "time               %.2f s (%.3g M samples/s)\n", run.seconds,
                run.seconds > 0 ? static_cast<double>(r.samples) / run.seconds / 1e6 : 0.0);
  s += line;
  return s;
}

std::string format_accuracy_json(const sweep::Report& r, const AccuracyRun& run,
                                 const std::vector<FileOutcome>& files) {
  std::vector<std::string> histogram, outcomes;
  for (const std::uint64_t n : r.histogram) histogram.push_back(std::to_string(n));
  for (const FileOutcome& f : files) {
    // "written" is derived from the empty error string, and the "error" key appears only for a
    // file that failed.
    JsonObject o;
    o.text("option", f.option).text("path", f.path).boolean("written", f.error.empty());
    if (!f.error.empty()) o.text("error", f.error);
    outcomes.push_back(o.str());
  }
  JsonObject j;
  j.text("command", "accuracy")
      .boolean("partial", r.partial)
      .integer("samples_requested", r.plan.samples)
      .integer("samples", r.samples)
      .text("region", run.region_name)
      .integer("seed", run.seed)
      .text("rounding", rounding_name(r.rounding))
      .integer("threads", r.plan.threads)
      .json("largest_error", point_json(r.worst))
      .number("mean_error_ulps", mean_error(r))
      .integer("correctly_rounded_samples", r.correctly_rounded)
      .json("histogram_tenths", json_array(histogram))
      .number("seconds", run.seconds)
      .json("files", json_array(outcomes));
  return j.str();
}

std::string format_plan(const sweep::Plan& plan, const AccuracyRun& run, Rounding mode, bool json) {
  // This object ends with its own newline, unlike format_accuracy_json's. Its "samples" is the
  // number planned, since a dry run evaluates nothing.
  if (json) {
    return JsonObject()
               .text("command", "accuracy")
               .boolean("dry_run", true)
               .integer("samples", plan.samples)
               .text("region", run.region_name)
               .integer("seed", run.seed)
               .text("rounding", rounding_name(mode))
               .integer("threads", plan.threads)
               .integer("chunks", plan.chunks)
               .integer("chunk_samples", sweep::kChunkSize)
               .integer("last_chunk_samples", plan.last_chunk)
               .str() +
           "\n";
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "plan: %" PRIu64 " chunks of %" PRIu64 " samples, the last of %" PRIu64
                "; nothing evaluated (--dry-run)\n",
                plan.chunks, sweep::kChunkSize, plan.last_chunk);
  return accuracy_header(plan, run, mode) + line;
}

}  // namespace kcos::tool
