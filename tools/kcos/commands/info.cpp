// SPDX-License-Identifier: MIT
// kcos info: the library kcos loaded, its version, and the builds of
// __kernel_cos and __kernel_cos_array the loader bound on this CPU
// (library_builds.h).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/command.h"
#include "text/word_list.h"
#include "text/json_writer.h"
#include "commands/library_builds.h"
#include "text/quoted_text.h"

namespace kcos::tool {
namespace {

// Reports which library file kcos is using and which build of each kernel function its calls
// reach. InfoCommand::run takes one LoadedLibrary from loaded_library and prints it as JSON or as
// text, so both forms rest on the same findings. If the library cannot be identified, there is an
// error and no report. If its record and its symbols disagree, the report is printed in full with
// the disagreements in it, and the exit status tells of them.
std::string offset_text(std::uintptr_t offset) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%jx", static_cast<std::uintmax_t>(offset));
  return hex;
}

// The name takes one of three forms: "unknown build" when none was matched, "hw build" when the
// label only repeats the name, and "hw build (label)" otherwise. The function is padded to 20
// columns to line up with the "library" row, and the symbol is dropped when the file gave none.
std::string build_line(const char* function, const BoundBuild& b) {
  const std::string name = b.name.empty()       ? "unknown build"
                           : b.label == b.name ? b.name + " build"
                                               : b.name + " build (" + b.label + ")";
  char line[40];
  std::snprintf(line, sizeof line, "%-20s", function);
  return line + name + ", " + (b.symbol.empty() ? "" : b.symbol + " ") + "at " + offset_text(b.offset) + "\n";
}

// The keys are present even when the build is unknown, with empty strings as values. The offset is
// a string because JSON has no hexadecimal numbers.
std::string build_json(const BoundBuild& b) {
  return JsonObject()
      .text("build", b.name)
      .text("label", b.label)
      .text("symbol", b.symbol)
      .text("offset", offset_text(b.offset))
      .str();
}

// "hw, sw".
std::vector<std::string> names_of(const std::vector<RecordedBuild>& builds) {
  std::vector<std::string> n;
  for (const RecordedBuild& b : builds) n.push_back(b.name);
  return n;
}

// kcos info's command line, as CLI11 reads it, and its run.
class InfoCommand final : public Command {
 public:
  CLI::App* add_to(CLI::App& kcos) override;
  int run(CheckedOutput& out, const Diagnostics& errors) const override;

 private:
  cli::ReportFormat report_;
};

CLI::App* InfoCommand::add_to(CLI::App& kcos) {
  CLI::App* c = kcos.add_subcommand(
      "info",
      "Name the library loaded, its version, and the builds of __kernel_cos and __kernel_cos_array "
      "the loader bound on this CPU");
  cli::add_report_format(c, report_, "the report");
  return c;
}

int InfoCommand::run(CheckedOutput& out, const Diagnostics& errors) const {
  const bool json = report_.json();
  std::string why;
  const auto l = loaded_library(why);
  if (!l) {
    errors.error("cannot tell which library is loaded: " + why);
    return kExitOutputFailed;
  }
  // Both lists keep the order of the library's record, which the text report describes as the
  // loader's first choice first. They are empty when no record could be read.
  const std::vector<std::string> scalar = names_of(builds_of(*l, "__kernel_cos"));
  const std::vector<std::string> batch = names_of(builds_of(*l, "__kernel_cos_array"));
  // A symbol found for either function shows that the file has a symbol table to compare with.
  const bool symbols = !l->scalar.symbol.empty() || !l->batch.symbol.empty();
  if (json) {
    std::vector<std::string> disagreements, scalar_json, batch_json;
    // json_array takes elements that are already JSON, so each string is quoted by json_string
    // first.
    for (const std::string& d : l->disagreements) disagreements.push_back(json_string(d));
    for (const std::string& n : scalar) scalar_json.push_back(json_string(n));
    for (const std::string& n : batch) batch_json.push_back(json_string(n));
    // without_simd_batch_builds is false when there is no readable record, so "simd_batch_builds"
    // tests l->recorded as well; otherwise an unknown library would be reported as having them. A
    // false value can therefore also mean that nothing is recorded.
    out << JsonObject()
               .text("command", "info")
               .text("kcos_version", KCOS_VERSION)
               .text("library", l->path)
               .text("library_version", l->version)
               .json("kernel_cos", build_json(l->scalar))
               .json("kernel_cos_array", build_json(l->batch))
               .json("builds", JsonObject()
                                   .json("kernel_cos", json_array(scalar_json))
                                   .json("kernel_cos_array", json_array(batch_json))
                                   .str())
               .boolean("simd_batch_builds", l->recorded && !without_simd_batch_builds(*l))
               .text("named_by", l->recorded ? "record" : "none")
               .json("disagreements", json_array(disagreements))
               .str()
        << "\n";
  } else {
    out << "kcos " KCOS_VERSION "\n"
        << "library             " << escaped(l->path)
        << (l->version.empty() ? "" : " (version " + l->version + ")") << "\n"
        << build_line("__kernel_cos", l->scalar) << build_line("__kernel_cos_array", l->batch);
    // Without a readable record there are no builds to list; loaded_library has then added a
    // disagreement that says why, printed below.
    if (l->recorded) {
      out << "builds held         __kernel_cos: " << comma_list(scalar) << "; __kernel_cos_array: " << comma_list(batch)
          << " (the loader's first choice first)\n";
      if (without_simd_batch_builds(*l)) out << "this library was built without SIMD batch builds\n";
      out << (symbols ? "the builds named by the library's record of them, at the addresses kcos calls; its "
                        "symbol table agrees\n"
                      : "the builds named by the library's record of them, at the addresses kcos calls (it has "
                        "no symbol table to compare)\n");
    }
    for (const std::string& d : l->disagreements) out << "FAULT " << escaped(d) << "\n";
  }
  // A disagreement fails the command even though the report was written, so a script can rely on
  // the status alone.
  return l->disagreements.empty() ? kExitSuccess : kExitOutputFailed;
}

}  // namespace

std::unique_ptr<Command> make_info_command() { return std::make_unique<InfoCommand>(); }

}  // namespace kcos::tool
