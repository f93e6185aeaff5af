// The command-line reader of larkuser.
#include "command_line.h"

namespace lark::tools {

// Answers the last value stored for the name, so a repeated option reads as its final value. A
// flag stores an empty string and so answers an engaged empty text. An option never given answers
// nothing.
std::optional<std::string> CommandLine::Option(std::string_view name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

// Answers every value in the order given, or an empty list when the option never appeared.
std::vector<std::string> CommandLine::Options(std::string_view name) const {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>{} : it->second;
}

std::optional<CommandLine> ParseCommandLine(std::span<const CommandSpec> commands, int argc, char** argv,
                                            std::string* error) {
  if (argc < 2) {
    *error = "no command";
    return std::nullopt;
  }
  CommandLine out;
  const std::string_view name = argv[1];
  // The loop does not stop at a match, so if two specs shared a name the later one would be
  // chosen.
  for (const CommandSpec& c : commands) {
    if (c.name == name) out.command = &c;
  }
  if (!out.command) {
    *error = "unknown command: " + std::string(name);
    return std::nullopt;
  }
  // States: expecting an argument or an option name, or the value of the
  // option just named.
  enum class State { kArgOrOption, kValue } state = State::kArgOrOption;
  const OptionSpec* pending = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    switch (state) {
      case State::kArgOrOption:
        // Any word starting with "--" is read as an option name, so a positional argument can
        // never begin with "--".
        if (word.starts_with("--")) {
          pending = nullptr;
          for (const OptionSpec& o : out.command->options) {
            if (o.name == word.substr(2)) pending = &o;
          }
          if (!pending) {
            *error = "unknown option for " + std::string(name) + ": " + std::string(word);
            return std::nullopt;
          }
          // The check looks only at names already stored. A second non-repeatable option is
          // refused before its value is read.
          if (!pending->repeatable && out.options.contains(pending->name)) {
            *error = "option given twice: " + std::string(word);
            return std::nullopt;
          }
          if (pending->flag) {
            // A flag stores one empty value and never enters kValue.
            out.options[std::string(pending->name)].emplace_back();
          } else {
            state = State::kValue;
          }
        } else {
          out.args.emplace_back(word);
        }
        break;
      case State::kValue:
        // The word after an option name is taken as its value even when it starts with "--". For
        // example, "--template --x" stores "--x" as the template.
        out.options[std::string(pending->name)].emplace_back(word);
        state = State::kArgOrOption;
        break;
    }
  }
  // Input ending right after a valued option's name leaves the state at kValue.
  if (state == State::kValue) {
    *error = "option --" + std::string(pending->name) + " needs a value";
    return std::nullopt;
  }
  // The count is checked only after all words are read. For example, "group F N D" gives three
  // arguments, within 2..3.
  if (out.args.size() < out.command->minArgs || out.args.size() > out.command->maxArgs) {
    *error = "wrong number of arguments for " + std::string(name);
    return std::nullopt;
  }
  return out;
}

}  // namespace lark::tools
