// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <algorithm>

#include "text/number_format.h"
#include "text/number_parse.h"
#include "text/quoted_text.h"
#include "text/word_list.h"

namespace kcos::tool {
namespace {

// "a, b or c".
std::string alternatives(const std::vector<std::string>& names) { return spoken_list(names, "or"); }

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'", each quoted.
std::string quoted_list(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  for (const std::string& w : words) quoted.push_back(in_quotes(w));
  return spoken_list(quoted, "and");
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(c->get_name());
  return names;
}

// The option a word names, "--csv" in "--csv=x" too; none for an unknown one.
const CLI::Option* option_named(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* o : command.get_options())
    if (!o->get_positional() && o->check_name(name)) return o;
  return nullptr;
}

bool takes_value(const CLI::Option& o) { return o.get_items_expected_min() > 0; }

// "FILE", "N": what the option's value is, as its help names it.
std::string value_name(const CLI::Option& o) {
  return o.get_option_text().empty() ? "a value" : o.get_option_text();
}

struct Checked {
  std::vector<std::string> options, arguments;
  std::string error;
  bool json = false;
};

// The words after the command.
Checked check_command_words(const CLI::App& command, const std::vector<std::string>& words,
                            bool numbers_are_arguments) {
  Checked c;
  std::vector<const CLI::Option*> seen;
  bool help = false;  // then the help is all the command does
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w == "--") {
      c.arguments.insert(c.arguments.end(), words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end());
      break;
    }
    if (w.size() < 2 || w[0] != '-' || (numbers_are_arguments && looks_like_signed_number(w))) {
      c.arguments.push_back(w);
      continue;
    }
    const std::size_t equals = w.find('=');
    const std::string name = w.substr(0, equals);
    const CLI::Option* o = option_named(command, name);
    if (o == nullptr) {
      c.error = "unknown option " + in_quotes(w);
      // "-bits:...": a bit pattern has its sign bit, and no sign before it.
      if (numbers_are_arguments && (w[1] == 'b' || w[1] == 'B')) {
        const auto pattern = parse_number(w.substr(1));
        if (const auto* d = std::get_if<double>(&pattern))
          c.error += "; a bit pattern carries its sign: its negative is bits:" + bits_hex(-*d);
      }
      return c;
    }
    if (std::find(seen.begin(), seen.end(), o) != seen.end()) {
      c.error = name + " is given twice";
      return c;
    }
    seen.push_back(o);
    help = help || o == command.get_help_ptr();
    if (!takes_value(*o)) {
      if (equals != std::string::npos) {
        c.error = name + " takes no value, but is given " + in_quotes(w.substr(equals + 1));
        return c;
      }
      c.json = c.json || name == "--json";
      c.options.push_back(w);
      continue;
    }
    // The value: after '=', or the next word; one that starts with "--"
    // only after a "--" of its own ("--csv -- --name"), meant so.
    std::string value;
    bool meant = false;
    if (equals != std::string::npos) {
      value = w.substr(equals + 1);
    } else if (k + 1 == words.size()) {
      c.error = name + " needs " + value_name(*o);
      return c;
    } else if (words[k + 1] == "--" && k + 2 < words.size()) {
      value = words[k + 2];
      meant = true;
      k += 2;
    } else {
      value = words[++k];
    }
    if (value.starts_with("--") && !meant) {
      c.error = name + " needs " + value_name(*o) + ", and " + in_quotes(value) + " is an option; write " +
                name + "=./" + escaped(value) + " for a file so named";
      return c;
    }
    c.json = c.json || (name == "--format" && value == "json");
    // CLI11 takes "--csv=" for an option without its value: an empty one
    // follows as a word of its own, for the option to refuse.
    if (value.empty()) {
      c.options.push_back(name);
      c.options.push_back(value);
    } else {
      c.options.push_back(name + "=" + value);
    }
  }
  if (help) return c;
  // The positional arguments: how many there may be, and must.
  std::size_t most = 0;
  std::vector<std::string> required;
  for (const CLI::Option* o : command.get_options()) {
    if (!o->get_positional()) continue;
    most += static_cast<std::size_t>(o->get_items_expected_max());
    if (o->get_required()) required.push_back(o->get_name());
  }
  if (c.arguments.size() > most) {
    const std::vector<std::string> extra(c.arguments.begin() + static_cast<std::ptrdiff_t>(most),
                                         c.arguments.end());
    c.error = std::string("unexpected argument") + (extra.size() > 1 ? "s " : " ") + quoted_list(extra);
  } else if (c.arguments.size() < required.size()) {
    c.error =
        "missing the argument " +
        alternatives({required.begin() + static_cast<std::ptrdiff_t>(c.arguments.size()), required.end()});
  }
  return c;
}

}  // namespace

CommandLine check_command_line(const std::vector<std::string>& args, const CLI::App& app,
                               const std::string& numbers_are_arguments) {
  CommandLine line;
  const std::vector<std::string> commands = command_names(app);
  std::size_t k = 0;
  bool asks_help_or_version = false;
  // Options of kcos itself, before the command.
  for (; k < args.size() && args[k].starts_with("-"); ++k) {
    const CLI::Option* o = option_named(app, args[k]);
    if (o == nullptr || takes_value(*o)) {
      line.error = "unknown option " + in_quotes(args[k]);
      return line;
    }
    asks_help_or_version = true;
    line.words.push_back(args[k]);
  }
  if (k == args.size()) {
    if (!asks_help_or_version) line.error = "a command is required: " + alternatives(commands);
    return line;
  }
  const CLI::App* command = nullptr;
  for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
    if (c->get_name() == args[k]) command = c;
  if (command == nullptr) {
    line.error = "unknown command " + in_quotes(args[k]) + "; the commands are " + alternatives(commands);
    return line;
  }
  line.command = command->get_name();
  line.words.push_back(line.command);
  const Checked c =
      check_command_words(*command, {args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end()},
                          line.command == numbers_are_arguments);
  line.error = c.error;
  line.json = c.json;
  line.words.insert(line.words.end(), c.options.begin(), c.options.end());
  if (!c.arguments.empty()) {
    line.words.push_back("--");
    line.words.insert(line.words.end(), c.arguments.begin(), c.arguments.end());
  }
  return line;
}

}  // namespace kcos::tool
