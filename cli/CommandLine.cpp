/*
 * Turns a subcommand's words into values in the caller's variables, or into an exit status to
 * return at once. The Add functions register takers with CLI11, and Parse runs them as it meets
 * each option; a taker that dislikes its text throws ValueRefused or UsageRefused, which Parse
 * catches and reports. The takers hold references to their targets, so those must outlive Parse.
 * Messages pass through one escaping routine that keeps each on a single stderr line, and the
 * command name behind the free Say is process-wide state that Parse sets first.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "text/FieldText.h"

namespace zelvor::cli {

const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  out of memory, or a file (standard output included) could not be read or written\n"
    "  2  bad usage, or a value the form would refuse\n";

namespace {

constexpr std::size_t kHelpColumn = 24;

// 16777216 as "16 777 216": the digits in groups of three.
std::string GroupedNumber(int32_t value) {
  // Widened before the sign is dropped, because the negation of the smallest int32_t does not fit
  // in an int32_t.
  const std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : value);
  std::string out = value < 0 ? "-" : "";
  for (size_t k = 0; k < digits.size(); ++k) {
    // A space goes in wherever the digits still to come are a multiple of three: 1000000 has seven
    // digits, so at k = 1 (six left) and k = 4 (three left), giving "1 000 000". The test on k
    // keeps a six-digit number from starting with a space.
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ' ';
    out += digits[k];
  }
  return out;
}

// The usage line first, then what the command does, then its option groups.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {
    column_width(kHelpColumn);
    label("Positionals", "Arguments");
  }

  // Replaces CLI11's own layout; the name and the mode it passes are ignored, since the usage line
  // was fixed at construction.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = usage_;
    const std::string description = app->get_description();
    if (!description.empty()) out += "\n" + description + "\n";
    out += make_positionals(app);
    for (const std::string& group : app->get_groups()) {
      // Positionals are left out here because make_positionals has already written them; a group
      // left with no options gets no heading.
      const auto opts = app->get_options(
          [&group](const CLI::Option* opt) { return opt->get_group() == group && opt->nonpositional(); });
      if (!group.empty() && !opts.empty()) out += make_group(group, false, opts);
    }
    return out;
  }

 private:
  std::string usage_;
};

// CLI11 takes "--name=" as "--name" waiting for the next word; here it is an empty value.
// Words from `arguments` on are after "--" and taken as they are.
std::vector<std::string> ReversedWords(const Args& args, size_t arguments) {
  // CLI11 consumes a vector of words from its back, so the list is built in reading order and
  // reversed at the end.
  std::vector<std::string> words;
  words.reserve(args.size() + 4);
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // Only a word whose first '=' is also its last character is split: "--Ef=" becomes "--Ef" and
    // an empty word, while "--a=b=" stays whole. The length test leaves a bare "--=" alone.
    if (k < arguments && a.size() > 3 && a.compare(0, 2, "--") == 0 && a.back() == '=' &&
        a.find('=') == a.size() - 1) {
      words.push_back(a.substr(0, a.size() - 1));
      words.emplace_back();
    } else {
      words.push_back(a);
    }
  }
  std::reverse(words.begin(), words.end());
  return words;
}

std::string& MessageCommand() {
  static std::string command;
  return command;
}

// The length of the valid UTF-8 sequence at the start of `s` that is no control character,
// or 0.
size_t PlainCharacter(std::string_view s) {
  const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Reads the first byte unchecked, so `s` must not be empty; both callers loop only while bytes
  // remain.
  const unsigned char lead = byte(0);
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  size_t length = 0;
  char32_t code = 0, least = 0;
  // C0 and C1 could only start an overlong form, and F5 upwards would exceed U+10FFFF, so none of
  // them is accepted as a lead. `least` is the smallest code that needs this length.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  // A sequence cut off by the end of the text is invalid, and the loop below must not read past
  // it.
  if (s.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
    // 0xE9.
    code = (code << 6) | (byte(k) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool control = code >= 0x80 && code <= 0x9F;
  // Well-formed bits are not enough: E0 80 80 decodes to 0, below 0x800, so it is overlong, and C2
  // 85 gives 0x85, a control character. Both return 0 and end up escaped byte by byte.
  if (code < least || code > 0x10FFFF || surrogate || control) return 0;
  return length;
}

bool IsPlain(std::string_view name) {
  // An empty name passes as plain, so QuotedName shows it as ''.
  for (size_t at = 0; at < name.size();) {
    const size_t n = PlainCharacter(name.substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// Every byte of `text` that is no plain character as an escape: \n, \t, ... or \xHH.
// Inside $'...' (`quoted`) the backslash and the quote are escaped too.
void AppendEscaped(std::string& out, std::string_view text, bool quoted) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t at = 0; at < text.size();) {
    const size_t n = PlainCharacter(text.substr(at));
    if (n > 0) {
      if (quoted && (text[at] == '\\' || text[at] == '\'')) out += '\\';
      out.append(text, at, n);
      at += n;
      continue;
    }
    // Just one byte is consumed, not the whole failed sequence, so decoding resumes at the very
    // next byte and a valid character after a stray lead byte is still shown as itself.
    const unsigned char c = static_cast<unsigned char>(text[at++]);
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\E"; break;
      default:
        out += "\\x";
        // Two digits even for small values: byte 0x01 gives \x01, so a digit that follows in the
        // text is not taken for part of the escape.
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
}

// The $'...' form of bash and GNU coreutils, which a shell reads back as the same bytes.
std::string EscapedName(std::string_view name) {
  std::string out = "$'";
  AppendEscaped(out, name, true);
  out += '\'';
  return out;
}

// The one way a message reaches stderr: one line, every byte shown.
void PutMessageLine(std::string_view prefix, std::string_view message) {
  // The prefix is written as it is; the message is escaped, so its newlines become \n and a zero
  // byte becomes \x00, which would otherwise end the fputs early.
  std::string line(prefix);
  AppendEscaped(line, message, false);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void SetMessageCommand(std::string_view command) { MessageCommand() = command; }

std::string MessagePrefix() {
  const std::string& command = MessageCommand();
  return command.empty() ? "zelvor-cli: " : "zelvor-cli " + command + ": ";
}

void Say(std::string_view message) { PutMessageLine(MessagePrefix(), message); }

std::string ShownName(std::string_view name) { return IsPlain(name) ? std::string(name) : EscapedName(name); }

std::string QuotedName(std::string_view name) {
  return IsPlain(name) ? "'" + std::string(name) + "'" : EscapedName(name);
}

// command_ is declared before app_ and therefore initialised first; app_'s initialiser reads the
// member because the parameter has been moved from by then.
CommandLine::CommandLine(std::string command, std::string synopsis, std::string description)
    : command_(std::move(command)), app_(std::move(description), "zelvor-cli " + command_) {
  app_.formatter(std::make_shared<HelpFormatter>("usage: zelvor-cli " + synopsis + "\n"));
  app_.allow_extras(true);  // reported below, in this program's words
  // Must come before any option is added, since an option takes these defaults when it is created.
  // A repeated option is then no error.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  help_ = app_.set_help_flag("-h,--help", "this text");
}

// Returns the index of the "--" that ends the options, or args.size() if there is none.
// ReversedWords needs it so that words after the mark are not split at "=".
size_t CommandLine::EndOfOptions(const Args& args) const {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& word = args[k];
    if (word == "--") return k;
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0 || word.find('=') != std::string::npos) continue;
    const CLI::Option* option = app_.get_option_no_throw(word);
    // With "--data -- -- x" the first "--" is the value of --data and is stepped over, so the
    // result is 2. If the option was the last word, k runs past the end and the loop simply stops.
    if (option != nullptr && option->get_items_expected_min() > 0) ++k;  // its value, whatever it looks like
  }
  return args.size();
}

std::optional<int> CommandLine::Parse(const Args& args) {
  // Set before parsing, so that a failed write of the help is reported under the command's name
  // too.
  SetMessageCommand(command_);
  const auto showHelp = [this] {
    std::fputs(Help().c_str(), stdout);
    std::fputs(kExitStatusHelp, stdout);
    return FinishStandardOutput();
  };
  // The order of the handlers matters: CallForHelp and ArgumentMismatch derive from ParseError and
  // must come before it. ValueRefused and UsageRefused are this program's own types and pass
  // through CLI11 untouched; the first is printed bare, the second with a pointer to --help.
  try {
    std::vector<std::string> words = ReversedWords(args, EndOfOptions(args));
    app_.parse(words);
  } catch (const CLI::CallForHelp&) {
    return showHelp();
  } catch (const ValueRefused& refused) {
    Say(refused.message);
    return kBadUsage;
  } catch (const UsageRefused& refused) {
    return Refuse(refused.message);
  } catch (const CLI::ArgumentMismatch& e) {
    if (help_->count() > 0) return showHelp();  // "--help --output": what follows --help is not read
    // "--Ef: 1 required X missing": the option ran out of words.
    const std::string what = e.what();
    return Refuse("option '" + what.substr(0, what.find(':')) + "' needs a value");
  } catch (const CLI::ParseError& e) {
    if (help_->count() > 0) return showHelp();
    return Refuse(e.what());
  }
  bool ended = false;
  // The first word left over decides the message and later ones are not mentioned, as each way
  // through the loop returns except the one that passes over the ending "--".
  for (const auto& [kind, word] : app_.unused()) {
    using CLI::detail::Classifier;
    // CLI11 keeps the "--" that ended the options among the words it did not take.
    if (kind == Classifier::POSITIONAL_MARK && !ended) {
      ended = true;
      continue;
    }
    if (kind == Classifier::LONG || kind == Classifier::SHORT) return Refuse("unknown option " + QuotedName(word));
    return Refuse("unexpected argument " + QuotedName(word));
  }
  return std::nullopt;
}

// Uses command_ and not the process-wide name, so it works whether or not Parse has run.
int CommandLine::Refuse(std::string_view message) const {
  PutMessageLine("zelvor-cli " + command_ + ": ", std::string(message) + " (see zelvor-cli " + command_ + " --help)");
  return kBadUsage;
}

void CommandLine::Say(std::string_view message) const { PutMessageLine("zelvor-cli " + command_ + ": ", message); }

std::string CommandLine::Help() const { return app_.help(); }

CLI::Option* CommandLine::AddValue(const std::string& name, const std::string& valueName,
                                   const std::string& description, std::function<void(const std::string&)> take) {
  CLI::Option* help = help_;
  return app_
      .add_option_function<std::string>(
          name,
          [help, take = std::move(take)](const std::string& text) {
            // CLI11 raises the help request only after reading all the words, so the takers have
            // to go quiet themselves: "--help --Ef abc" prints the help, while "--Ef abc --help"
            // is refused at abc, because takers run in command-line order.
            if (help->count() == 0) take(text);  // after --help nothing more is read
          },
          description)
      ->type_name(valueName)
      ->trigger_on_parse();
}

// `target` is captured by reference and written only after the text converts, so a refused value
// leaves it as it was.
CLI::Option* CommandLine::AddFloatField(const std::string& name, float& target, const std::string& description) {
  return AddValue(name, "X", description, [name, &target](const std::string& text) {
    const std::optional<float> v = ReadFloatField(text);
    if (!v) throw ValueRefused{name + ": " + std::string(kFloatFieldMessage)};
    target = *v;
  });
}

CLI::Option* CommandLine::AddIntField(const std::string& name, int32_t& target, const std::string& description) {
  return AddValue(name, "K", description, [name, &target](const std::string& text) {
    const std::optional<int32_t> v = ReadIntField(text);
    if (!v) throw ValueRefused{name + ": " + std::string(kIntFieldMessage)};
    target = *v;
  });
}

CLI::Option* CommandLine::AddIntField(const std::string& name, int32_t& target, int32_t lo, int32_t hi,
                                      const std::string& description) {
  return AddValue(name, "K", description, [name, &target, lo, hi](const std::string& text) {
    const std::optional<int32_t> v = ReadIntField(text);
    if (!v) throw ValueRefused{name + ": " + std::string(kIntFieldMessage)};
    // Both ends are allowed. With lo 0 and hi 1000000, the text 1000001 is refused with "from 0 to
    // 1 000 000".
    if (*v < lo || *v > hi)
      throw ValueRefused{name + ": Please enter an integer from " + GroupedNumber(lo) + " to " + GroupedNumber(hi) + "."};
    target = *v;
  });
}

CLI::Option* CommandLine::AddThreads(unsigned& threads) {
  return AddValue("--threads", "K", "threads for the sweep (every core); the output is the same",
                  [&threads](const std::string& text) {
                    const std::optional<int32_t> k = ReadIntField(text);
                    // 0 is refused although it is the variable's default: "every core" is asked
                    // for by leaving the option out. A larger count is lowered without a message,
                    // so 1000 becomes 256.
                    if (!k || *k < 1) throw ValueRefused{"--threads: Please enter a positive integer."};
                    threads = static_cast<unsigned>(std::min(*k, kMaxThreads));
                  });
}

CLI::Option* CommandLine::AddIterations(int32_t& iterations, const std::string& description) {
  return AddValue("--iterations", "K", description, [&iterations](const std::string& text) {
    const std::optional<int32_t> v = ReadIntField(text);
    if (!v) throw ValueRefused{"--iterations: " + std::string(kIntFieldMessage)};
    if (*v > kMaxIterations)
      throw ValueRefused{"--iterations: Please enter an integer up to " + GroupedNumber(kMaxIterations) + "."};
    iterations = *v;
  });
}

int FinishStandardOutput() {
  static bool reported = false;
  // Cleared so that an error left over from some earlier call is not given as the reason for this
  // failure.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // The stream's error flag stays set after a failed write, so output lost earlier is noticed even
  // when this flush succeeds.
  if (flushed && !std::ferror(stdout)) return kDone;
  // A failed flush leaves its reason in errno; an earlier failed write may not have.
  const char* reason = !flushed && errno != 0 ? std::strerror(errno) : "write error";
  // Later calls still return kFileFailure; only the message is held back.
  if (!reported) {
    reported = true;
    Say(std::string("cannot write the standard output: ") + reason);
  }
  return kFileFailure;
}

}  // namespace zelvor::cli
