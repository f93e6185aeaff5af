// The command line of larkuser: a command, its positional arguments and
// "--name value" options and "--name" flags, read against a table of what
// each command takes.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark::tools {

struct OptionSpec {
  std::string_view name;  // without "--"
  bool repeatable;
  bool flag = false;  // takes no value (Option answers an empty text when given)
};

struct CommandSpec {
  std::string_view name;
  std::size_t minArgs;
  std::size_t maxArgs;
  std::span<const OptionSpec> options;
};

struct CommandLine {
  const CommandSpec* command = nullptr;
  std::vector<std::string> args;
  std::map<std::string, std::vector<std::string>, std::less<>> options;

  std::optional<std::string> Option(std::string_view name) const;
  std::vector<std::string> Options(std::string_view name) const;
};

// Reads argv[1..]; on error *error says why and the answer is empty.
std::optional<CommandLine> ParseCommandLine(std::span<const CommandSpec> commands, int argc, char** argv,
                                            std::string* error);

}  // namespace lark::tools
