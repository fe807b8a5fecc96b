// SPDX-License-Identifier: MIT
// kcos selftest: the conformance check (conformance_check.h) on this
// machine, through the library kcos loaded, for every build of
// __kernel_cos and __kernel_cos_array this CPU runs.  The builds bound in
// this process are checked here; each other one in a process of its own,
// kcos selftest --bound started with GLIBC_TUNABLES=glibc.cpu.hwcaps set
// to mask out the features of the builds above it, so that the loader
// binds it (the choosers honour glibc's masks, cpu_features.h).  Each
// pair's digests are printed beside the published ones; any difference,
// failed check, or pair of builds a process did not get is a failure.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conformance_check.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/command.h"
#include "files/external_program.h"
#include "fenv_flags.h"
#include "files/interrupt.h"
#include "text/json_writer.h"
#include "kcos.h"
#include "commands/library_builds.h"
#include "text/quoted_text.h"
#include "text/word_list.h"

namespace kcos::tool {
namespace {

// Failed checks kept per process: enough to see what is wrong.
constexpr std::size_t kShownFailures = 10;
// A process's report, at most.
constexpr std::size_t kReportBytes = 1 << 16;

// What one process found for the pair of builds bound in it.
struct Outcome {
  std::string scalar, batch;                // the builds it got
  std::string scalar_offset, batch_offset;  // where they are in the library
  std::string mask;                         // glibc.cpu.hwcaps it was started with
  std::string digest, bits_digest;
  std::uint64_t failures = 0;
  std::vector<std::string> failed;  // the first of them
  std::string error;                // why it failed, or could not be checked
  bool checked = true;              // false: no process could be started for it
};

struct Expected {
  std::string digest = KCOS_EXPECTED_DIGEST;
  std::string bits_digest = KCOS_EXPECTED_BITS_DIGEST;
};

std::string offset_text(std::uintptr_t offset) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%jx", static_cast<std::uintmax_t>(offset));
  return hex;
}

// The check of the builds bound in this process.
Outcome check_here(const LoadedLibrary& l, bool flags_observable) {
  Outcome o;
  o.scalar = l.scalar.name;
  o.batch = l.batch.name;
  o.scalar_offset = offset_text(l.scalar.offset);
  o.batch_offset = offset_text(l.batch.offset);
  conformance::Checks checks([&o](const std::string& what) {
    if (o.failed.size() < kShownFailures) o.failed.push_back(what);
  });
  for (const std::string& d : l.disagreements) checks.check(false, d);
  conformance::check_vectors(&__kernel_cos, checks);
  if (const int unset = conformance::check_worst_cases(&__kernel_cos, "", checks); unset > 0)
    checks.check(false, std::to_string(unset) +
                            " worst cases not checked: this target cannot set their rounding mode");
  const conformance::Digests d = conformance::digests_of(
      &__kernel_cos, &__kernel_cos_array, conformance::digest_inputs(), flags_observable, checks);
  o.bits_digest = conformance::hex(d.bits);
  if (flags_observable) o.digest = conformance::hex(d.full);
  o.failures = static_cast<std::uint64_t>(checks.failures());
  return o;
}

bool matches(const Outcome& o, const Expected& e) {
  return o.checked && o.error.empty() && o.failures == 0 && o.bits_digest == e.bits_digest &&
         (o.digest.empty() || o.digest == e.digest);
}

std::string outcome_json(const Outcome& o, const Expected& e) {
  std::vector<std::string> failed;
  for (const std::string& f : o.failed) failed.push_back(json_string(f));
  JsonObject j;
  j.text("kernel_cos", o.scalar)
      .text("kernel_cos_offset", o.scalar_offset)
      .text("kernel_cos_array", o.batch)
      .text("kernel_cos_array_offset", o.batch_offset)
      .text("glibc_hwcaps_mask", o.mask)
      .text("digest", o.digest)
      .text("bits_digest", o.bits_digest)
      .integer("failures", o.failures)
      .json("failed", json_array(failed))
      .boolean("checked", o.checked)
      .boolean("ok", matches(o, e));
  if (!o.error.empty()) j.text("error", o.error);
  return j.str();
}

// The value of the string field `key` in the first object of a report
// this program wrote (no escapes in these fields); "" if absent.
std::string field_of(const std::string& report, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  const std::size_t at = report.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size(), to = report.find('"', from);
  return to == std::string::npos ? std::string() : report.substr(from, to - from);
}

// The check of `pair` in a process of its own, kcos selftest --bound,
// started with glibc's mask for it.
Outcome check_in_child(const BuildPair& pair) {
  Outcome o;
  o.mask = pair.mask;
  o.scalar = pair.scalar;
  o.batch = pair.batch;
  std::error_code e;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", e).string();
  if (e) {
    o.error = "cannot find this program: " + e.message();
    o.checked = false;
    return o;
  }
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string setting = (tunables != nullptr && *tunables != '\0' ? std::string(tunables) + ":" : "") +
                              "glibc.cpu.hwcaps=" + pair.mask;
  const ProgramRun run = run_program(self, {self, "selftest", "--bound", "--json"}, "", kReportBytes, -1,
                                     {"GLIBC_TUNABLES=" + setting});
  const std::string report = run.output.substr(0, run.output.find('\n'));
  if (!run.started) {
    // Nothing was compared: no verdict on the builds.
    o.error = "kcos selftest --bound " + run.failure;
    o.checked = false;
    return o;
  }
  if (!report.starts_with("{\"command\":\"selftest\"")) {
    o.error = "kcos selftest --bound " +
              (run.succeeded ? "wrote no report" : "failed (" + run.failure + ")") +
              (run.output.empty() ? "" : ": " + escaped(run.output.substr(0, 200)));
    return o;
  }
  // What the process got, which must be the pair asked for.
  o.scalar = field_of(report, "kernel_cos");
  o.batch = field_of(report, "kernel_cos_array");
  o.scalar_offset = field_of(report, "kernel_cos_offset");
  o.batch_offset = field_of(report, "kernel_cos_array_offset");
  o.digest = field_of(report, "digest");
  o.bits_digest = field_of(report, "bits_digest");
  const std::string failures = "\"failures\":";
  if (const std::size_t at = report.find(failures); at != std::string::npos)
    o.failures = std::strtoull(report.c_str() + at + failures.size(), nullptr, 10);
  const bool scalar_asked = !pair.scalar.empty(), wanted = scalar_asked ? o.scalar == pair.scalar : o.batch == pair.batch;
  if (!wanted) {
    o.error = "glibc.cpu.hwcaps=" + pair.mask + " bound the " + (scalar_asked ? o.scalar : o.batch) +
              " build of " + (scalar_asked ? "__kernel_cos" : "__kernel_cos_array") + ", not the " +
              (scalar_asked ? pair.scalar : pair.batch) + " build: this glibc does not mask that feature";
  }
  return o;
}

// The builds as addresses: one address for each build, another for each
// other build, or the names (from the CPU features, in a library without
// symbols) are not what the loader bound.
void check_addresses(std::vector<Outcome>& outcomes) {
  const auto same = [](const std::string& a, const std::string& b) { return a == b; };
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      Outcome& o = outcomes[i];
      const Outcome& p = outcomes[k];
      if (!o.error.empty() || !p.error.empty()) continue;
      if (same(o.scalar, p.scalar) != same(o.scalar_offset, p.scalar_offset) ||
          same(o.batch, p.batch) != same(o.batch_offset, p.batch_offset)) {
        o.error = "its builds are at " + o.scalar_offset + " and " + o.batch_offset + ", those of " +
                  p.scalar + " and " + p.batch + " at " + p.scalar_offset + " and " + p.batch_offset +
                  ": the names do not match what the loader bound";
      }
    }
  }
}

// How many pairs were checked and gave the published digests.
std::size_t checked_same(const std::vector<Outcome>& outcomes, const Expected& e) {
  std::size_t n = 0;
  for (const Outcome& o : outcomes) n += matches(o, e) ? 1u : 0u;
  return n;
}

std::string text_report(const LoadedLibrary& l, const std::string& environment, const Expected& e,
                        const std::vector<Outcome>& outcomes, const std::vector<std::string>& not_run,
                        const std::vector<std::string>& unreached, bool passed, bool bound_only, bool incomplete,
                        std::size_t unchecked) {
  char line[256];
  std::string s = "kcos selftest: kcos " KCOS_VERSION ", library " + escaped(l.path) +
                  (l.version.empty() ? "" : " (version " + l.version + ")") + "\n";
  s += "floating-point environment: " + environment + "\n";
  std::snprintf(line, sizeof line, "%-14s%-20s%-18s%-18s%s\n", "__kernel_cos", "__kernel_cos_array", "digest",
                "bits digest", "result");
  s += line;
  std::snprintf(line, sizeof line, "%-14s%-20s%-18s%-18s%s\n", "", "(published)", e.digest.c_str(),
                e.bits_digest.c_str(), "");
  s += line;
  for (const Outcome& o : outcomes) {
    const std::string how =
        o.mask.empty() ? "bound in this process" : "GLIBC_TUNABLES=glibc.cpu.hwcaps=" + o.mask;
    std::string result = !o.checked ? "not checked" : matches(o, e) ? "same" : "DIFFERS";
    result.resize(std::max<std::size_t>(result.size() + 2, 9), ' ');
    std::snprintf(line, sizeof line, "%-14s%-20s%-18s%-18s%s%s\n", o.scalar.c_str(), o.batch.c_str(),
                  o.digest.empty() ? "-" : o.digest.c_str(), o.bits_digest.c_str(), result.c_str(), how.c_str());
    s += line;
    if (!o.error.empty()) s += "  " + escaped(o.error) + "\n";
    for (const std::string& f : o.failed) s += "  FAIL " + escaped(f) + "\n";
    if (o.failures > o.failed.size()) {
      const std::uint64_t rest = o.failures - o.failed.size();
      s += "  " + std::to_string(rest) + (o.failed.empty() ? "" : " more") +
           (rest == 1 ? " failed check" : " failed checks") +
           (o.mask.empty()
                ? "\n"
                : ": GLIBC_TUNABLES=glibc.cpu.hwcaps=" + o.mask + " kcos selftest --bound shows them\n");
    }
  }
  if (!bound_only && without_simd_batch_builds(l)) s += "this library was built without SIMD batch builds\n";
  if (!not_run.empty())
    s += "not run: " + comma_list(not_run) + ": the library holds them, this CPU does not run them\n";
  if (!unreached.empty())
    s += "not checked: " + comma_list(unreached) + ": the loader binds a build above them, and no mask has it bind them\n";
  if (incomplete)
    return s + "selftest: incomplete: " + std::to_string(unchecked) + " of " + std::to_string(outcomes.size()) +
           " pairs of builds could not be checked (see above); every build checked gives the published digests\n";
  if (!passed)
    return s + "selftest: FAILED: send this report, with the output of kcos info, to the maintainers\n";
  return s + (unreached.empty() ? "selftest: passed: every build this CPU runs gives the published digests\n"
                                : "selftest: passed: every build checked gives the published digests\n");
}

// kcos selftest's command line, as CLI11 reads it, and its run.
class SelftestCommand final : public Command {
 public:
  CLI::App* add_to(CLI::App& kcos) override;
  // Returns kExitSuccess when every build gives the published digests.
  int run(CheckedOutput& out, const Diagnostics& errors) const override;
  // It says what environment it inherited, then sets the default.
  bool in_default_environment() const override { return false; }

 private:
  bool bound_only_ = false;  // only the builds bound in this process
  cli::ReportFormat report_;
};

CLI::App* SelftestCommand::add_to(CLI::App& kcos) {
  CLI::App* c = kcos.add_subcommand(
      "selftest",
      "Check the library on this machine: the published vectors and the conformance digests, for every "
      "build of __kernel_cos and __kernel_cos_array this CPU runs");
  c->add_flag("--bound", bound_only_,
              "check only the builds the loader bound for this process, in this process "
              "(default: every build, each other one in a process of its own)");
  cli::add_report_format(c, report_, "the report");
  return c;
}

int SelftestCommand::run(CheckedOutput& out, const Diagnostics& errors) const {
  // Cut short, it has nothing to report: any signal ends it at once, and
  // its processes with it.
  const Interruption interruption(Interruption::Stop::at_once);
  std::string why;
  const auto library = loaded_library(why);
  if (!library) {
    errors.error("cannot tell which library is loaded: " + why);
    return kExitOutputFailed;
  }
  // The kernel assumes the default environment: said, and set if need be.
  const conformance::Environment start = conformance::probe_environment();
  std::string environment = start.describe();
  if (!start.is_default()) {
    std::fesetenv(FE_DFL_ENV);
    environment += "; checked in the default environment instead";
  }
  const bool flags_observable = flags::observable();
  if (!flags_observable) environment += "; exception flags not observable: the bits digest alone";
  const Expected expected;
  const std::vector<BuildPair> pairs = bound_only_ ? std::vector<BuildPair>{} : pairs_to_check(*library);
  std::vector<Outcome> outcomes = {check_here(*library, flags_observable)};
  for (std::size_t k = 1; k < pairs.size(); ++k) outcomes.push_back(check_in_child(pairs[k]));
  check_addresses(outcomes);
  const std::vector<std::string> not_run =
      bound_only_ ? std::vector<std::string>{} : builds_not_run(*library);
  const std::vector<std::string> unreached =
      bound_only_ ? std::vector<std::string>{} : builds_no_mask_reaches(*library);

  bool passed = true;
  std::size_t unchecked = 0;
  for (const Outcome& o : outcomes) {
    passed = passed && matches(o, expected);
    unchecked += o.checked ? 0u : 1u;
  }
  // Incomplete: every pair either checked and the same, or not checked.
  const bool incomplete = !passed && unchecked + checked_same(outcomes, expected) == outcomes.size();
  if (report_.json()) {
    std::vector<std::string> builds, missing;
    for (const Outcome& o : outcomes) builds.push_back(outcome_json(o, expected));
    std::vector<std::string> unreachable;
    for (const std::string& n : not_run) missing.push_back(json_string(n));
    for (const std::string& n : unreached) unreachable.push_back(json_string(n));
    out << JsonObject()
               .text("command", "selftest")
               .boolean("passed", passed)
               .boolean("complete", unchecked == 0)
               .text("kcos_version", KCOS_VERSION)
               .text("library", library->path)
               .text("library_version", library->version)
               .text("environment", environment)
               .text("published_digest", expected.digest)
               .text("published_bits_digest", expected.bits_digest)
               .json("builds", json_array(builds))
               .json("not_run", json_array(missing))
               .json("not_checked", json_array(unreachable))
               .boolean("simd_batch_builds", library->recorded && !without_simd_batch_builds(*library))
               .str()
        << "\n";
  } else {
    out << text_report(*library, environment, expected, outcomes, not_run, unreached, passed, bound_only_,
                       incomplete, unchecked);
  }
  return passed ? kExitSuccess : incomplete ? kExitIncomplete : kExitOutputFailed;
}

}  // namespace

std::unique_ptr<Command> make_selftest_command() { return std::make_unique<SelftestCommand>(); }

}  // namespace kcos::tool
