#pragma once
// The option parser every subcommand shares: CLI11 underneath, with one way
// of reading "--name value" and "--name=value", one way of reporting a bad
// word, and one exit-status table.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Commands.h"

namespace zelvor::cli {

// Exit statuses of every command.
inline constexpr int kDone = 0;
inline constexpr int kFileFailure = 1;  // out of memory, or a file (standard output too) not read or written
inline constexpr int kBadUsage = 2;     // bad usage, or a value the form would refuse

// The table above as the manual states it.
extern const char* const kExitStatusHelp;

// More threads than this only cost start-up time; the points are the same for any count.
inline constexpr int32_t kMaxThreads = 256;

class CommandLine {
 public:
  // `command` is "calc", "plot" or "picture"; `synopsis` the lines after "usage: zelvor-cli ".
  CommandLine(std::string command, std::string synopsis, std::string description);

  CLI::App& app() { return app_; }
  const std::string& command() const { return command_; }

  // Parses the words after the command's name. Empty: go on and run. Otherwise the exit
  // status to return at once: the help was printed, or the fault was reported on stderr.
  std::optional<int> Parse(const Args& args);

  // Prints "zelvor-cli CMD: MESSAGE (see zelvor-cli CMD --help)" on stderr; returns kBadUsage.
  int Refuse(std::string_view message) const;

  // The command's help, without the exit-status table.
  std::string Help() const;

  // A value option whose text goes to `take` as soon as it is read, in command-line order;
  // `take` throws ValueRefused or UsageRefused to stop. Nothing is read after --help.
  CLI::Option* AddValue(const std::string& name, const std::string& valueName, const std::string& description,
                        std::function<void(const std::string&)> take);

  // The form's conversions: a refused text ends the run with "--Ef: Please enter a number.".
  CLI::Option* AddFloatField(const std::string& name, float& target, const std::string& description);
  CLI::Option* AddIntField(const std::string& name, int32_t& target, const std::string& description);

  // --threads K: a positive count, capped at kMaxThreads; 0 (the default) means every core.
  CLI::Option* AddThreads(unsigned& threads);

 private:
  std::string command_;
  CLI::App app_;
  CLI::Option* help_ = nullptr;
};

// Thrown by an option's taker: the whole line to print, e.g. "--Ef: Please enter a number.".
struct ValueRefused {
  std::string message;
};

// Thrown by an option's taker: a message for CommandLine::Refuse.
struct UsageRefused {
  std::string message;
};

// Flushes standard output; on a write error there prints one message on stderr (once per
// process) and returns kFileFailure, else kDone.
int FinishStandardOutput();

}  // namespace zelvor::cli
