// SPDX-License-Identifier: MIT
#include "text/diagnostics.h"

#include "text/json_writer.h"

namespace kcos::tool {

// Writes one error to err_, as plain text or as a JSON object, leaving out an empty command and a
// line number of 0, and flushes so that the message appears at once.
void Diagnostics::error(std::string_view message, std::uint64_t line_number) const {
  if (json_) {
    JsonObject j;
    j.text("error", message);
    if (!command_.empty()) j.text("command", command_);
    if (line_number > 0) j.integer("line", line_number);
    err_ << j.str() << "\n";
  } else {
    err_ << "kcos" << (command_.empty() ? "" : " ") << command_ << ": ";
    if (line_number > 0) err_ << "line " << line_number << ": ";
    err_ << message << "\n";
  }
  err_.flush();
}

}  // namespace kcos::tool
