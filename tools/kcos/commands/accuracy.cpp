// SPDX-License-Identifier: MIT
#include "commands/accuracy.h"

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "commands/accuracy_report.h"
#include "measure/bin_table.h"
#include "cli/exit_status.h"
#include "files/external_program.h"
#include "files/interrupt.h"
#include "files/pending_file.h"
#include "measure/input_selection.h"
#include "measure/progress_bar.h"
#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

// gnuplot's output shown when it fails: its first lines.
constexpr std::size_t kShownOutput = 400;

std::string plot_title(const sweep::Report& r, const AccuracyRun& run) {
  return "kcos: error of __kernel_cos against MPFR, " + std::to_string(r.samples) + " samples (region " +
         run.region_name + ", rounding " + rounding_title(r.rounding) + ")" +
         (r.partial ? ", partial: interrupted" : "");
}

// The plot: gnuplot writes it on its standard output, the pending file,
// and it is renamed into place only if it is whole.
std::string draw_plot(const std::string& gnuplot, PendingFile& file, PlotFormat format,
                      const sweep::Report& r, const AccuracyRun& run) {
  const ProgramRun g = run_program(gnuplot, {gnuplot, "-"}, plot_script(r, format, plot_title(r, run)),
                                   kShownOutput, file.descriptor());
  const std::string name = in_quotes(file.path(), kQuotedPathBytes);
  if (!g.succeeded) {
    std::string message = name + ": gnuplot failed (" + g.failure + ")";
    if (!g.output.empty()) message += ": " + escaped(g.output) + (g.output_cut ? "..." : "");
    return message;
  }
  if (const std::string fault = incomplete_plot(file.descriptor(), format); !fault.empty())
    return name + ": " + fault;
  return file.commit();
}

// The file an output option asks for, if it does; false after saying why
// it cannot be made.
bool open_output(const char* option, const std::string& path, std::optional<PendingFile>& file,
                 const Diagnostics& errors) {
  if (path.empty()) return true;
  auto made = PendingFile::create(path);
  if (const auto* why = std::get_if<std::string>(&made)) {
    errors.error(std::string(option) + " " + *why);
    return false;
  }
  file.emplace(std::move(std::get<PendingFile>(made)));
  return true;
}

// The sampler's region for a name: a branch, a piece, or a mix.
std::optional<sample::Region> region_named(const std::string& name) {
  if (const auto selection = selection_named(name)) return region_of(*selection);
  for (const auto& [mix, region] : sampler_mixes())
    if (mix == name) return region;
  return std::nullopt;
}

std::string mix_names() {
  std::string s;
  for (const auto& [mix, region] : sampler_mixes()) s += (s.empty() ? "" : ", ") + mix;
  return s;
}

}  // namespace

void add_accuracy_command(CLI::App& kcos, AccuracyCommand& a) {
  CLI::App* c = a.app = kcos.add_subcommand("accuracy", "Seeded sweep of the contract against MPFR, in constant memory");
  cli::add_count(c, "--samples", "N", "how many (x, y) pairs to evaluate", 1, UINT64_MAX, a.samples, cli::kCountNote);
  cli::add_count(c, "--seed", "S", "seed of the input generator", 0, UINT64_MAX, a.seed);
  cli::add_count(c, "--threads", "T", "worker threads", 0, cli::kMaxThreads, a.threads, cli::kThreadsNote);
  cli::add_name(
      c, "--region", "REGION",
      "the inputs: a branch or a piece (" + selection_names() + "), or a mix: " + mix_names() + " (default all)",
      a.region, [](const std::string& name) { return region_named(name).has_value(); },
      [](const std::string& name) {
        return "unknown region " + in_quotes(name) + " (" + mix_names() + "; " + selection_names() + ")";
      });
  cli::add_file(c, "--plot",
                "draw the largest and the mean error per bin of |x|, with each piece's proved bound, into "
                "FILE, .png or .svg, with gnuplot (default: no plot)",
                a.plot_file);
  cli::add_file(c, "--csv",
                "write the table of " + std::to_string(kTableBins) +
                    " bins of |x|, with their count, mean and largest error, to FILE (default: none)",
                a.csv_file);
  cli::add_rounding(c, a.rounding);
  cli::add_report_format(c, a.format, "the report");
  c->add_flag("--dry-run", a.dry_run,
              "check the options and the output files, print the plan, evaluate nothing (default: off)");
}

int run_accuracy(const AccuracyCommand& a, CheckedOutput& out, const Diagnostics& errors) {
  sweep::Options o;
  o.region = *region_named(a.region);
  o.rounding = a.rounding;
  o.samples = a.samples;
  o.seed = a.seed;
  o.threads = static_cast<unsigned>(a.threads);
  const bool json = a.format.json();
  // Signals are caught before any temporary file exists, so that none is
  // left however the run ends.
  const Interruption interruption;
  // Every output first: nothing is computed for a run that cannot end well.
  std::optional<PlotFormat> format;
  std::optional<std::string> gnuplot;
  if (!a.plot_file.empty()) {
    format = plot_format_of(a.plot_file);
    if (!format) {
      errors.error("--plot " + in_quotes(a.plot_file, kQuotedPathBytes) +
                   ": the plot file must end in .png or .svg");
      return kExitUsage;
    }
    gnuplot = find_on_path("gnuplot");
    if (!gnuplot) {
      errors.error("--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)");
      return kExitUsage;
    }
  }
  std::optional<PendingFile> csv, plot;
  if (!open_output("--csv", a.csv_file, csv, errors) || !open_output("--plot", a.plot_file, plot, errors))
    return kExitUsage;
  // One file, however each is spelled: by its directory's identity and
  // its name there.
  if (csv && plot && csv->same_destination(*plot)) {
    const std::string as_plot = in_quotes(a.plot_file, kQuotedPathBytes),
                      as_csv = in_quotes(a.csv_file, kQuotedPathBytes);
    errors.error("--plot and --csv name the same file" +
                 (as_plot == as_csv ? ", " + as_csv : ": " + as_plot + " and " + as_csv));
    return kExitUsage;
  }

  if (csv || plot) o.bins = kTableBins;
  // The plot's second panel, |x| on a log scale.
  if (plot) o.log_bins = kTableBins;
  const sweep::Plan plan = sweep::plan_of(o);
  // The sweep plans again: with the threads counted here, it counts the
  // CPUs no second time.
  o.threads = plan.threads;
  const AccuracyRun header{a.region, o.seed, 0};
  if (a.dry_run) {
    out << format_plan(plan, header, o.rounding, json);
    return kExitSuccess;
  }
  // A standard output that cannot be written is found before the work.
  if (!json) out << accuracy_header(plan, header, o.rounding);
  if (!out.ready()) return kExitOutputFailed;

  ProgressBar bar(o.samples, "samples", !json);
  o.progress = [&bar](std::uint64_t done) { bar.update(done); };
  o.stop = &interruption.flag();
  const auto start = std::chrono::steady_clock::now();
  const sweep::Report r = sweep::run(o);
  const AccuracyRun run{a.region, o.seed,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  bar.finish();
  if (r.samples == 0) {
    errors.error("interrupted before any sample was evaluated: nothing to report");
    return interruption.exit_status();
  }

  std::vector<FileOutcome> files;
  if (csv) {
    std::string error = csv->write(bins_csv(r));
    if (error.empty()) error = csv->commit();
    files.push_back({"--csv", csv->path(), error});
  }
  if (plot) files.push_back({"--plot", plot->path(), draw_plot(*gnuplot, *plot, *format, r, run)});

  bool failed = false;
  if (json) {
    out << format_accuracy_json(r, run, files) << "\n";
  } else {
    out << format_summary(r, run);
    for (const FileOutcome& f : files) {
      if (f.error.empty())
        out << (f.option == "--csv" ? "data" : "plot") << " written to " << escaped(f.path) << "\n";
    }
  }
  for (const FileOutcome& f : files) {
    if (f.error.empty()) continue;
    errors.error(f.option + " " + f.error);
    failed = true;
  }
  if (failed) return kExitOutputFailed;
  // A signal while the files were written lets them finish: the report is
  // whole then, the exit status still the signal's.
  return interruption.happened() ? interruption.exit_status() : kExitSuccess;
}

}  // namespace kcos::tool
