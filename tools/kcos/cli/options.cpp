// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <cstdio>
#include <variant>
#include <vector>

#include "cli/exit_status.h"
#include "text/count_parse.h"
#include "text/quoted_text.h"
#include "text/word_list.h"

namespace kcos::tool::cli {
namespace {

// "a, b, c".
template <class Table>
std::string listed(const Table& table) {
  // Reads just the first element of each pair, so any table of name and value pairs will do; a
  // name added to the table shows up in both the help and the refusals that list it.
  std::vector<std::string> names;
  for (const auto& [name, value] : table) names.emplace_back(name);
  return comma_list(names);
}

}  // namespace

// Starts with its own punctuation because add_count puts the note directly after the range:
// "worker threads: 0 to 1024; 0: the CPUs ... (default 0)".
const std::string kThreadsNote =
    "; 0: the CPUs this process may use, those of its affinity mask capped by its cgroup's CPU quota";
const std::string kCountNote = ", in digits or as 1e9 or 10^9";

CLI::Option* add_count(CLI::App* command, const std::string& name, const std::string& meta,
                       const std::string& what, std::uint64_t least, std::uint64_t most, std::uint64_t& value,
                       const std::string& note) {
  // The default shown is what `value` holds at this moment, so the caller must have set it before
  // adding the option.
  const std::string help = what + ": " + std::to_string(least) + " to " + std::to_string(most) + note +
                           " (default " + std::to_string(value) + ")";
  // The text becomes its value in digits, which CLI11 then reads.
  const CLI::Validator count(
      [least, most](std::string& text) {
        // A validator answers with the reason for a refusal, and an empty string means the text is
        // accepted. "--samples=" reaches this line as an empty word.
        if (text.empty()) return std::string("an empty count");
        const auto parsed = parse_count(text, least, most);
        if (const auto* bad = std::get_if<ParseError>(&parsed)) return bad->message;
        // With "1e9" given, the text becomes "1000000000", a form that converts directly to the
        // bound integer.
        text = std::to_string(std::get<std::uint64_t>(parsed));
        return std::string();
      },
      "", "count");
  // transform rather than check, since a check may not change the text and the rewritten digits
  // would be lost.
  return command->add_option(name, value, help)->transform(count)->option_text(meta);
}

CLI::Option* add_name(CLI::App* command, const std::string& name, const std::string& meta, const std::string& help,
                      std::string& value, std::function<bool(const std::string&)> accepts,
                      std::function<std::string(const std::string&)> refusal) {
  // Both functions are captured by copy because the validator runs at parse time, after add_name
  // has returned. A refusal must not be empty, or the name would pass.
  const CLI::Validator check(
      [accepts, refusal](std::string& text) { return accepts(text) ? std::string() : refusal(text); }, "", meta);
  return command->add_option(name, value, help)->check(check)->option_text(meta);
}

CLI::Option* add_file(CLI::App* command, const std::string& name, const std::string& help, std::string& path) {
  // An empty path is how a command such as accuracy knows that no file was asked for, so "--csv="
  // let through would silently write nothing.
  const CLI::Validator not_empty(
      [](std::string& text) { return text.empty() ? std::string("an empty file name") : std::string(); }, "",
      "file");
  return command->add_option(name, path, help)->check(not_empty)->option_text("FILE");
}

void add_rounding(CLI::App* command, Rounding& mode) {
  // The name becomes the enumerator's number, which CLI11 then reads.
  const CLI::Validator named(
      [](std::string& text) {
        const auto m = rounding_from_name(text);
        if (!m) {
          return "unknown rounding mode " + in_quotes(text) + " (modes: " + listed(kRoundingNames) + ")";
        }
        // fesetround would not take effect, and every "directed" result
        // would silently be rounded to nearest.
        if (!rounding_available(*m))
          return in_quotes(text) + ": fesetround does not take effect on this target; refusing to run";
        text = std::to_string(static_cast<int>(*m));
        return std::string();
      },
      "", "mode");
  command
      ->add_option("--rounding", mode,
                   "rounding mode of the kernel's calls, the reference rounded the same way: " +
                       listed(kRoundingNames) + " (default nearest)")
      ->transform(named)
      ->option_text("MODE");
}

// The two options fill separate fields that ReportFormat::json() joins with "or": "--json --format
// text" still gives JSON.
void add_report_format(CLI::App* command, ReportFormat& format, const std::string& what) {
  command->add_flag("--json", format.json_flag,
                    what + " as JSON; errors too, one object a line on standard error (default: off)");
  const CLI::Validator named(
      [](std::string& text) {
        return text == "text" || text == "json" ? std::string()
                                                : "unknown format " + in_quotes(text) + " (formats: text, json)";
      },
      "", "format");
  command->add_option("--format", format.format, "text or json, json being --json (default text)")
      ->check(named)
      ->option_text("FORMAT");
}

bool asks_json(const CLI::App& command) {
  // The lookup gives null for a command declared without the option, hence the null tests below.
  const CLI::Option* flag = command.get_option_no_throw("--json");
  const CLI::Option* format = command.get_option_no_throw("--format");
  if (flag != nullptr && flag->count() > 0) return true;
  // results() holds the words as parsed, so this does not depend on the bound string, which a
  // failed parse may have left at "text".
  return format != nullptr && !format->results().empty() && format->results().back() == "json";
}

std::string help_footer() {
  std::string s = "Exit status:\n";
  for (const auto& [status, meaning] : kExitStatuses) {
    // Room for any int: two spaces, at most 11 characters and the terminator make 14. Padding to
    // five columns lines up the meanings, as in "  0    " and "  130  ".
    char number[16];
    std::snprintf(number, sizeof number, "  %-5d", status);
    s += number + std::string(meaning) + "\n";
  }
  return s;
}

}  // namespace kcos::tool::cli
