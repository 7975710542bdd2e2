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

// Every command's --iterations (and export's iterations=) stops here: past a
// million steps the float sums only drift further from the converged value
// (calc's warning says by how much), and a long sweep takes hours.
inline constexpr int32_t kMaxIterations = 1'000'000;

class CommandLine {
 public:
  // `command` is "calc", "plot" or "picture"; `synopsis` the lines after "usage: zelvor-cli ".
  CommandLine(std::string command, std::string synopsis, std::string description);

  CLI::App& app() { return app_; }
  const std::string& command() const { return command_; }

  // Parses the words after the command's name. Empty: go on and run. Otherwise the exit
  // status to return at once: the help was printed, or the fault was reported on stderr.
  // A word "--" (not an option's value) ends the options: every word after it is an argument.
  std::optional<int> Parse(const Args& args);

  // Prints "zelvor-cli CMD: MESSAGE (see zelvor-cli CMD --help)" on stderr; returns kBadUsage.
  int Refuse(std::string_view message) const;
  // Prints "zelvor-cli CMD: MESSAGE" on stderr, as the free Say below.
  void Say(std::string_view message) const;

  // The command's help, without the exit-status table.
  std::string Help() const;

  // A value option whose text goes to `take` as soon as it is read, in command-line order;
  // `take` throws ValueRefused or UsageRefused to stop. Nothing is read after --help.
  CLI::Option* AddValue(const std::string& name, const std::string& valueName, const std::string& description,
                        std::function<void(const std::string&)> take);

  // The form's conversions: a refused text ends the run with "--Ef: Please enter a number.".
  CLI::Option* AddFloatField(const std::string& name, float& target, const std::string& description);
  CLI::Option* AddIntField(const std::string& name, int32_t& target, const std::string& description);
  // The same for a whole number that must lie in [lo, hi]; outside, the message names the range.
  CLI::Option* AddIntField(const std::string& name, int32_t& target, int32_t lo, int32_t hi,
                           const std::string& description);

  // --threads K: a positive count, capped at kMaxThreads; 0 (the default) means every core.
  CLI::Option* AddThreads(unsigned& threads);
  // --iterations K, at most kMaxIterations: above, a usage fault naming the limit. Below
  // there is none here: the form takes 0 and negative counts (whose coefficients it
  // computes as it does), and a fit refuses fewer than 1 itself.
  CLI::Option* AddIterations(int32_t& iterations, const std::string& description);

 private:
  // CLI11's parser, letting us see how it classed each word it did not take.
  class Parser : public CLI::App {
   public:
    using CLI::App::App;
    const missing_t& unused() const { return missing_; }
  };

  // Where the words "--name" that wait for a value are told from the others.
  size_t EndOfOptions(const Args& args) const;

  std::string command_;
  Parser app_;
  CLI::Option* help_ = nullptr;
};

// Thrown by an option's taker: the message after the prefix, e.g. "--Ef: Please enter a number.".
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

// Every message on stderr starts "zelvor-cli COMMAND: ", naming the command this process
// runs; "zelvor-cli: " before one is known. Parse sets it: a process runs one command.
void SetMessageCommand(std::string_view command);
std::string MessagePrefix();
// Prints the prefix, `message` and a newline on stderr; a byte of `message` that is no
// plain character (a control, invalid UTF-8) is shown as an escape, \n or \xHH.
void Say(std::string_view message);

// A name (a path, a word of the command line) as a message shows it: as it is when it is
// valid UTF-8 without control characters; otherwise quoted as the shells' $'...', with
// \n, \t, \', \\ and \xHH for every other control or invalid byte, so that a message
// stays one line and shows every byte. QuotedName puts a plain one in '...'.
std::string ShownName(std::string_view name);
std::string QuotedName(std::string_view name);

}  // namespace zelvor::cli
