// SPDX-License-Identifier: MIT
// kcos: evaluate, inspect and audit the cosine kernel against MPFR.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accuracy_command.h"
#include "contract_sampler.h"
#include "eval_command.h"
#include "evaluation.h"
#include "worst_command.h"

namespace {

using namespace kcos;

constexpr int kUsageError = 2;

// --rounding MODE on a subcommand, its name stored in `mode`.
void add_rounding_option(CLI::App* command, std::string& mode) {
  command
      ->add_option("--rounding", mode,
                   "rounding mode of the kernel's calls (the reference is rounded the same way)")
      ->check(CLI::IsMember(names_of(sweep::kRoundingNames)))
      ->capture_default_str();
}

// The mode a --rounding option names, or none (after saying why) when this
// target cannot round that way: fesetround would not take effect, and every
// "directed" result would silently be rounded to nearest.
std::optional<sweep::Rounding> settable_rounding(const std::string& name, const char* command) {
  const sweep::Rounding mode = *sweep::rounding_from_name(name);
  if (sweep::rounding_available(mode)) return mode;
  std::cerr << "kcos " << command << ": --rounding " << name
            << ": fesetround does not take effect on this target; refusing to run\n";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kcos: evaluate, inspect and audit the cosine kernel __kernel_cos(x, y) "
               "against MPFR.\n\nNumbers are decimal (0.5, -1e-30), C99 hex floats (0x1.8p-1) "
               "or raw binary64 bit patterns (bits:3FE921FB54442D18).",
               "kcos"};
  app.set_version_flag("--version", std::string("kcos ") + KCOS_VERSION);
  app.require_subcommand(1);

  // eval
  auto* eval = app.add_subcommand("eval", "Evaluate the kernel at X [Y], or at pairs read from "
                                          "standard input (X = '-'), one pair per line");
  std::vector<std::string> eval_args;
  std::string format = "text";
  eval->add_option("X Y", eval_args, "head and tail (Y defaults to 0), or '-' for standard input")
      ->expected(1, 2)
      ->required();
  eval->add_option("--format", format, "output format: text or json (one object per line)")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  std::string eval_rounding = "nearest";
  add_rounding_option(eval, eval_rounding);
  // Negative numbers are arguments, not options.
  eval->allow_extras(false);

  // accuracy
  auto* accuracy = app.add_subcommand("accuracy", "Seeded sweep of the contract against MPFR");
  tool::AccuracyOptions acc;
  acc.sweep.samples = 10'000'000;
  std::string region_help = "part of the domain:";
  for (const auto& [name, region] : sample::kRegionNames) region_help += " " + std::string(name);
  accuracy->add_option("--samples", acc.sweep.samples, "number of (x, y) pairs")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  accuracy->add_option("--seed", acc.sweep.seed, "seed of the input generator")->capture_default_str();
  accuracy->add_option("--threads", acc.sweep.threads, "worker threads (0: all cores)")
      ->capture_default_str();
  accuracy->add_option("--region", acc.region_name, region_help)->capture_default_str();
  accuracy->add_option("--plot", acc.plot_file, "draw error against x into FILE (.png or .svg)");
  accuracy->add_option("--csv", acc.csv_file, "write the max-error-per-bin data to FILE");
  std::string accuracy_rounding = "nearest";
  add_rounding_option(accuracy, accuracy_rounding);

  // worst
  auto* worst = app.add_subcommand("worst", "Search for the largest error in the contract");
  tool::WorstOptions wo;
  worst->add_option("--budget", wo.budget, "evaluations against MPFR in all")
      ->check(CLI::Range(std::uint64_t{1000}, std::uint64_t{1} << 40))
      ->capture_default_str();
  worst->add_option("--seed", wo.seed, "seed of the search")->capture_default_str();
  worst->add_option("--threads", wo.threads, "worker threads (0: all cores)")->capture_default_str();
  worst->add_option("--show", wo.show, "how many of the best arguments to print")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  std::vector<std::string> branch_names = {"all"};
  for (const std::string& name : names_of(kBranchNames)) branch_names.push_back(name);
  std::string worst_branch = "all";
  worst->add_option("--branch", worst_branch,
                    "branch to search: all of them with the budget shared, or one; wide-low and "
                    "wide-high take qx from x below and from |x| = 0.5, fixed takes qx = 0.28125")
      ->check(CLI::IsMember(branch_names))
      ->capture_default_str();
  std::string worst_rounding = "nearest";
  add_rounding_option(worst, worst_rounding);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kUsageError;
  }

  if (*eval) {
    const auto fmt = format == "json" ? tool::Format::json : tool::Format::text;
    const auto rounding = settable_rounding(eval_rounding, "eval");
    if (!rounding) return kUsageError;
    const sweep::Rounding mode = *rounding;
    if (eval_args.size() == 1 && eval_args[0] == "-") {
      return tool::eval_stream(std::cin, fmt, std::cout, std::cerr, mode);
    }
    return tool::eval_fields(eval_args, 0, fmt, std::cout, std::cerr, mode) ? 0 : kUsageError;
  }
  if (*accuracy) {
    const auto region = sample::region_from_name(acc.region_name);
    if (!region) {
      std::cerr << "kcos accuracy: unknown region '" << acc.region_name << "' (" << region_help << ")\n";
      return kUsageError;
    }
    acc.sweep.region = *region;
    const auto rounding = settable_rounding(accuracy_rounding, "accuracy");
    if (!rounding) return kUsageError;
    acc.sweep.rounding = *rounding;
    return tool::run_accuracy(acc, std::cout, std::cerr);
  }
  if (*worst) {
    wo.branch = value_named(kBranchNames, worst_branch);  // none for "all"
    const auto rounding = settable_rounding(worst_rounding, "worst");
    if (!rounding) return kUsageError;
    wo.rounding = *rounding;
    return tool::run_worst(wo, std::cout);
  }
  return kUsageError;
}
