// SPDX-License-Identifier: MIT
#include "eval_command.h"

#include <sstream>
#include <variant>

#include "evaluation.h"
#include "number_parse.h"

namespace kcos::tool {
namespace {

void report(std::ostream& err, int line_number, const std::string& message) {
  err << "kcos eval: ";
  if (line_number > 0) err << "line " << line_number << ": ";
  err << message << "\n";
}

}  // namespace

bool eval_fields(const std::vector<std::string>& fields, int line_number, Format format,
                 std::ostream& out, std::ostream& err, Rounding mode) {
  if (fields.empty()) {
    report(err, line_number, "empty line: expected X [Y]");
    return false;
  }
  if (fields.size() > 2) {
    report(err, line_number,
           "expected X [Y], got " + std::to_string(fields.size()) + " fields ('" + fields[2] +
               "' is one too many)");
    return false;
  }
  double xy[2] = {0.0, 0.0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto parsed = parse_number(fields[i]);
    if (const auto* e = std::get_if<ParseError>(&parsed)) {
      report(err, line_number, e->message);
      return false;
    }
    xy[i] = std::get<double>(parsed);
  }
  const Evaluation e = evaluate(xy[0], xy[1], mode);
  if (format == Format::json) {
    out << format_json(e) << "\n";
  } else {
    if (line_number > 1) out << "\n";
    out << format_text(e);
  }
  return true;
}

int eval_stream(std::istream& in, Format format, std::ostream& out, std::ostream& err,
                Rounding mode) {
  int status = 0;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!eval_fields(fields, n, format, out, err, mode)) status = 2;
    out.flush();
  }
  return status;
}

}  // namespace kcos::tool
