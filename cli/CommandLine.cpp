#include "cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "model/FieldText.h"

namespace zelvor::cli {

const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  out of memory, or a file (standard output included) could not be read or written\n"
    "  2  bad usage, or a value the form would refuse\n";

namespace {

constexpr std::size_t kHelpColumn = 24;

// The usage line first, then what the command does, then its option groups.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {
    column_width(kHelpColumn);
    label("Positionals", "Arguments");
  }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = usage_;
    const std::string description = app->get_description();
    if (!description.empty()) out += "\n" + description + "\n";
    out += make_positionals(app);
    for (const std::string& group : app->get_groups()) {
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
std::vector<std::string> ReversedWords(const Args& args) {
  std::vector<std::string> words;
  words.reserve(args.size() + 4);
  for (const std::string& a : args) {
    if (a.size() > 3 && a.compare(0, 2, "--") == 0 && a.back() == '=' && a.find('=') == a.size() - 1) {
      words.push_back(a.substr(0, a.size() - 1));
      words.emplace_back();
    } else {
      words.push_back(a);
    }
  }
  std::reverse(words.begin(), words.end());
  return words;
}

}  // namespace

CommandLine::CommandLine(std::string command, std::string synopsis, std::string description)
    : command_(std::move(command)), app_(std::move(description), "zelvor-cli " + command_) {
  app_.formatter(std::make_shared<HelpFormatter>("usage: zelvor-cli " + synopsis + "\n"));
  app_.allow_extras(true);  // reported below, in this program's words
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  help_ = app_.set_help_flag("-h,--help", "this text");
}

std::optional<int> CommandLine::Parse(const Args& args) {
  const auto showHelp = [this] {
    std::fputs(Help().c_str(), stdout);
    std::fputs(kExitStatusHelp, stdout);
    return FinishStandardOutput();
  };
  try {
    std::vector<std::string> words = ReversedWords(args);
    app_.parse(words);
  } catch (const CLI::CallForHelp&) {
    return showHelp();
  } catch (const ValueRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.message.c_str());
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
  const std::vector<std::string> extra = app_.remaining();
  if (!extra.empty()) {
    const std::string& word = extra.front();
    if (word.size() > 1 && word[0] == '-') return Refuse("unknown option '" + word + "'");
    return Refuse("unexpected argument '" + word + "'");
  }
  return std::nullopt;
}

int CommandLine::Refuse(std::string_view message) const {
  std::fprintf(stderr, "zelvor-cli %s: %.*s (see zelvor-cli %s --help)\n", command_.c_str(),
               static_cast<int>(message.size()), message.data(), command_.c_str());
  return kBadUsage;
}

std::string CommandLine::Help() const { return app_.help(); }

CLI::Option* CommandLine::AddValue(const std::string& name, const std::string& valueName,
                                   const std::string& description, std::function<void(const std::string&)> take) {
  CLI::Option* help = help_;
  return app_
      .add_option_function<std::string>(
          name,
          [help, take = std::move(take)](const std::string& text) {
            if (help->count() == 0) take(text);  // after --help nothing more is read
          },
          description)
      ->type_name(valueName)
      ->trigger_on_parse();
}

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

CLI::Option* CommandLine::AddThreads(unsigned& threads) {
  return AddValue("--threads", "K", "threads for the sweep (every core); the output is the same",
                  [&threads](const std::string& text) {
                    const std::optional<int32_t> k = ReadIntField(text);
                    if (!k || *k < 1) throw ValueRefused{"--threads: Please enter a positive integer."};
                    threads = static_cast<unsigned>(std::min(*k, kMaxThreads));
                  });
}

int FinishStandardOutput() {
  static bool reported = false;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return kDone;
  // A failed flush leaves its reason in errno; an earlier failed write may not have.
  const char* reason = !flushed && errno != 0 ? std::strerror(errno) : "write error";
  if (!reported) {
    reported = true;
    std::fprintf(stderr, "zelvor-cli: cannot write the standard output: %s\n", reason);
  }
  return kFileFailure;
}

}  // namespace zelvor::cli
