// SPDX-License-Identifier: MIT
#include "commands/eval.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <variant>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "commands/command.h"
#include "files/checked_input.h"
#include "measure/evaluation.h"
#include "text/line_reader.h"
#include "text/number_parse.h"
#include "text/quoted_text.h"

namespace kcos::tool {

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    // The last field has no separator after it; min turns npos into the line's length. " 1  2"
    // gives "1" from 1 to 2, then "2" from 4 to 5.
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    fields.emplace_back(line.substr(start, end - start));
    i = end;
  }
  return fields;
}

namespace {

// The pair a line's fields give, or none after reporting why not.
std::optional<std::array<double, 2>> pair_of(const std::vector<std::string>& fields,
                                             std::uint64_t line_number, const Diagnostics& errors) {
  if (fields.empty() || fields.size() > 2) {
    std::string message = "expected X [Y], got " + std::to_string(fields.size()) + " fields";
    if (fields.size() > 2) message += " (" + in_quotes(fields[2]) + " is one too many)";
    errors.error(message, line_number);
    return std::nullopt;
  }
  // The tail starts at 0, so the single field "0.5" gives the pair (0.5, 0). The count check above
  // keeps i within the two elements.
  std::array<double, 2> xy{0.0, 0.0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto parsed = parse_number(fields[i]);
    if (const auto* e = std::get_if<ParseError>(&parsed)) {
      errors.error(e->message, line_number);
      return std::nullopt;
    }
    xy[i] = std::get<double>(parsed);
  }
  return xy;
}

// The line number goes into the JSON object only; the text form leaves it out.
void write_evaluation(const Evaluation& e, Format format, std::uint64_t line_number, std::ostream& out) {
  if (format == Format::json) {
    out << format_json(e, line_number) << "\n";
  } else {
    out << format_text(e);
  }
}

}  // namespace

bool eval_fields(const std::vector<std::string>& fields, std::uint64_t line_number, Format format,
                 std::ostream& out, const Diagnostics& errors, Rounding mode) {
  const auto xy = pair_of(fields, line_number, errors);
  if (!xy) return false;
  write_evaluation(evaluate((*xy)[0], (*xy)[1], mode), format, line_number, out);
  return true;
}

int eval_stream(std::istream& in, Format format, std::ostream& out, const Diagnostics& errors,
                Rounding mode) {
  int status = 0;
  bool answered = false;
  LineReader lines(in);
  std::string line;
  // out is tested after each read, so once a write has failed the next line is read but not
  // answered, and the status gathered so far is returned.
  for (LineReader::Status s; (s = lines.next(line)) != LineReader::Status::end && out;) {
    if (s == LineReader::Status::error) {
      // Only a CheckedInput carries the error number of the failed read; another istream gets the
      // general wording.
      const auto* checked = dynamic_cast<const CheckedInput*>(&in);
      errors.error(std::string("cannot read standard input: ") +
                   (checked != nullptr ? std::strerror(checked->error()) : "a read failed"));
      // A failed read ends the run at once, and its status replaces a kExitUsage left by earlier
      // bad lines.
      return kExitOutputFailed;
    }
    if (s == LineReader::Status::too_long) {
      errors.error("longer than " + std::to_string(lines.limit()) + " bytes (" +
                       std::to_string(lines.bytes()) + "), not read; it starts " +
                       in_quotes(std::string_view(line).substr(0, 32)),
                   lines.number());
      status = kExitUsage;
      continue;
    }
    const std::vector<std::string> fields = fields_of(line);
    // Only the first field is tested, so an indented '#' also starts a comment, but "1 2 # x" is
    // four fields and is refused.
    if (fields.empty() || fields[0].starts_with('#')) continue;  // blank, or a comment
    const auto xy = pair_of(fields, lines.number(), errors);
    if (!xy) {
      status = kExitUsage;
      continue;
    }
    if (answered && format == Format::text) out << "\n";  // a blank line between answers
    write_evaluation(evaluate((*xy)[0], (*xy)[1], mode), format, lines.number(), out);
    answered = true;
    // Flushing each answer lets a program that feeds pairs through a pipe read one answer before
    // it sends the next pair, and brings a write failure to light before the loop tests out again.
    out.flush();
  }
  return status;
}

namespace {

// kcos eval's command line, as CLI11 reads it, and its run.
class EvalCommand final : public Command {
 public:
  // CLI11 keeps references to x_ and y_ and fills them while parsing, so this object must outlive
  // the parse. They stay strings so that "-" can be told from a number and pair_of can report bad
  // text.
  CLI::App* add_to(CLI::App& kcos) override {
    CLI::App* c = kcos.add_subcommand(
        "eval", "Evaluate the kernel at X [Y], or at pairs read from standard input (X = '-'), one pair per line");
    c->add_option("X", x_,
                  "the head, a number; or '-': pairs 'X [Y]' from standard input, one a line, blank lines "
                  "and lines starting with # skipped, lines longer than " +
                      std::to_string(kMaxLineBytes) + " bytes refused")
        ->required()
        ->type_name("");
    c->add_option("Y", y_, "the tail, a number (default 0)")->type_name("");
    cli::add_report_format(c, report_, "one object per pair");
    cli::add_rounding(c, rounding_);
    return c;
  }

  int run(CheckedOutput& out, const Diagnostics& errors) const override {
    const Format format = report_.json() ? Format::json : Format::text;
    if (x_ == "-") {
      if (!y_.empty()) {
        errors.error("'-' reads the pairs from standard input: no Y with it");
        return kExitUsage;
      }
      CheckedInput in(STDIN_FILENO);
      return eval_stream(in, format, out, errors, rounding_);
    }
    std::vector<std::string> fields = {x_};
    // An absent Y is left out, not passed as an empty field, which pair_of would try to parse as a
    // number.
    if (!y_.empty()) fields.push_back(y_);
    return eval_fields(fields, 0, format, out, errors, rounding_) ? kExitSuccess : kExitUsage;
  }

 private:
  std::string x_, y_;  // y empty: 0; x "-": the pairs from standard input
  Rounding rounding_ = Rounding::nearest;
  cli::ReportFormat report_;
};

}  // namespace

std::unique_ptr<Command> make_eval_command() { return std::make_unique<EvalCommand>(); }

}  // namespace kcos::tool
