// SPDX-License-Identifier: MIT
// kcos accuracy: its options, a seeded sweep against MPFR, its report, and
// the data and plot of error against |x|.  Every output is checked before
// the first sample: the plot's format and gnuplot, and both files, created
// under a temporary name beside their destination.  Ctrl-C, SIGTERM or
// SIGHUP stops the sweep: the report of the samples evaluated is written,
// marked partial, with its files.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accuracy_sweep.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/accuracy_report.h"
#include "commands/command.h"
#include "text/word_list.h"
#include "measure/bin_table.h"
#include "files/external_program.h"
#include "files/interrupt.h"
#include "files/pending_file.h"
#include "measure/input_selection.h"
#include "measure/progress_bar.h"
#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

// Bins of the table behind --plot and --csv.
constexpr std::size_t kTableBins = 1000;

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
  std::vector<std::string> names;
  for (const auto& [mix, region] : sampler_mixes()) names.push_back(mix);
  return comma_list(names);
}

// kcos accuracy's command line, as CLI11 reads it, and its run.
class AccuracyCommand final : public Command {
 public:
  CLI::App* add_to(CLI::App& kcos) override;
  int run(CheckedOutput& out, const Diagnostics& errors) const override;

 private:
  std::uint64_t samples_ = 10'000'000, seed_ = 1, threads_ = 0;
  std::string region_ = "all";  // a branch, a piece, or a mix of the sampler's
  std::string plot_file_;       // .png or .svg; empty for none
  std::string csv_file_;        // empty for none
  Rounding rounding_ = Rounding::nearest;
  cli::ReportFormat report_;
  bool dry_run_ = false;  // check the options and outputs, print the plan, evaluate nothing
};

CLI::App* AccuracyCommand::add_to(CLI::App& kcos) {
  CLI::App* c = kcos.add_subcommand("accuracy", "Seeded sweep of the contract against MPFR, in constant memory");
  cli::add_count(c, "--samples", "N", "how many (x, y) pairs to evaluate", 1, UINT64_MAX, samples_, cli::kCountNote);
  cli::add_count(c, "--seed", "S", "seed of the input generator", 0, UINT64_MAX, seed_);
  cli::add_count(c, "--threads", "T", "worker threads", 0, cli::kMaxThreads, threads_, cli::kThreadsNote);
  cli::add_name(
      c, "--region", "REGION",
      "the inputs: a branch or a piece (" + selection_names() + "), or a mix: " + mix_names() + " (default all)",
      region_, [](const std::string& name) { return region_named(name).has_value(); },
      [](const std::string& name) {
        return "unknown region " + in_quotes(name) + " (" + mix_names() + "; " + selection_names() + ")";
      });
  cli::add_file(c, "--plot",
                "draw the largest and the mean error per bin of |x|, with each piece's proved bound, into "
                "FILE, .png or .svg, with gnuplot (default: no plot)",
                plot_file_);
  cli::add_file(c, "--csv",
                "write the table of " + std::to_string(kTableBins) +
                    " bins of |x|, with their count, mean and largest error, to FILE (default: none)",
                csv_file_);
  cli::add_rounding(c, rounding_);
  cli::add_report_format(c, report_, "the report");
  c->add_flag("--dry-run", dry_run_,
              "check the options and the output files, print the plan, evaluate nothing (default: off)");
  return c;
}

int AccuracyCommand::run(CheckedOutput& out, const Diagnostics& errors) const {
  sweep::Options o;
  o.region = *region_named(region_);
  o.rounding = rounding_;
  o.samples = samples_;
  o.seed = seed_;
  o.threads = static_cast<unsigned>(threads_);
  const bool json = report_.json();
  // Signals are caught before any temporary file exists, so that none is
  // left however the run ends.
  const Interruption interruption;
  // Every output first: nothing is computed for a run that cannot end well.
  std::optional<PlotFormat> format;
  std::optional<std::string> gnuplot;
  if (!plot_file_.empty()) {
    format = plot_format_of(plot_file_);
    if (!format) {
      errors.error("--plot " + in_quotes(plot_file_, kQuotedPathBytes) +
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
  if (!open_output("--csv", csv_file_, csv, errors) || !open_output("--plot", plot_file_, plot, errors))
    return kExitUsage;
  // One file, however each is spelled: by its directory's identity and
  // its name there.
  if (csv && plot && csv->same_destination(*plot)) {
    const std::string as_plot = in_quotes(plot_file_, kQuotedPathBytes),
                      as_csv = in_quotes(csv_file_, kQuotedPathBytes);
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
  const AccuracyRun header{region_, o.seed, 0};
  if (dry_run_) {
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
  const AccuracyRun run{region_, o.seed,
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

}  // namespace

std::unique_ptr<Command> make_accuracy_command() { return std::make_unique<AccuracyCommand>(); }

}  // namespace kcos::tool
