// SPDX-License-Identifier: MIT
#include "eval_command.h"

#include <array>
#include <cstring>
#include <optional>
#include <variant>

#include "checked_input.h"

#include "evaluation.h"
#include "exit_status.h"
#include "line_reader.h"
#include "number_parse.h"
#include "quoted_text.h"

namespace kcos::tool {

// Alternates between the next non-blank and the next blank. For "1 \t2 " it takes [0, 1), then [3,
// 4), then finds no further start and stops, so blanks at either end give no empty field.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    // A field that runs to the end of the line has no blank after it; min turns that npos into the
    // line's size.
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
  // No fields at all can come just from eval_fields, as eval_stream skips blank lines first.
  if (fields.empty() || fields.size() > 2) {
    std::string message = "expected X [Y], got " + std::to_string(fields.size()) + " fields";
    if (fields.size() > 2) message += " (" + in_quotes(fields[2]) + " is one too many)";
    errors.error(message, line_number);
    return std::nullopt;
  }
  // Y stays 0.0 when one field is given.
  std::array<double, 2> xy{0.0, 0.0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto parsed = parse_number(fields[i]);
    // The first bad field ends the line, so a line gives one error at most.
    if (const auto* e = std::get_if<ParseError>(&parsed)) {
      errors.error(e->message, line_number);
      return std::nullopt;
    }
    xy[i] = std::get<double>(parsed);
  }
  return xy;
}

// The JSON form comes without a newline and gets one here; the text form ends its own lines and
// does not show the line number.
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
  // Both fields are parsed before anything is written, so a false return leaves out untouched.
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
  // The next line is read before out is tested, so after a failed write one more line is consumed
  // and dropped.
  for (LineReader::Status s; (s = lines.next(line)) != LineReader::Status::end && out;) {
    if (s == LineReader::Status::error) {
      // The reason for the failure is known just for a CheckedInput, which keeps the errno;
      // another istream gets a general message.
      const auto* checked = dynamic_cast<const CheckedInput*>(&in);
      errors.error(std::string("cannot read standard input: ") +
                   (checked != nullptr ? std::strerror(checked->error()) : "a read failed"));
      // This replaces a kExitUsage left by earlier bad lines.
      return kExitOutputFailed;
    }
    if (s == LineReader::Status::too_long) {
      errors.error("longer than " + std::to_string(lines.limit()) + " bytes (" +
                       std::to_string(lines.bytes()) + "), not read; it starts " +
                       in_quotes(std::string_view(line).substr(0, 32)),
                   lines.number());
      // Stays set: good lines after this one do not bring the status back to 0.
      status = kExitUsage;
      continue;
    }
    const std::vector<std::string> fields = fields_of(line);
    // An indented '#' starts a comment too, because the first field is tested and not the first
    // byte. In "1 #2" the second field is read as Y.
    if (fields.empty() || fields[0].starts_with('#')) continue;  // blank, or a comment
    const auto xy = pair_of(fields, lines.number(), errors);
    if (!xy) {
      status = kExitUsage;
      continue;
    }
    if (answered && format == Format::text) out << "\n";  // a blank line between answers
    write_evaluation(evaluate((*xy)[0], (*xy)[1], mode), format, lines.number(), out);
    answered = true;
    // Each answer goes out before the next line is read, so a program that waits for it before
    // sending more does not hang, and a failed write shows in out at the next test.
    out.flush();
  }
  // A failure of out does not show in the status; the caller has to look at the stream.
  return status;
}

}  // namespace kcos::tool
