// What every zelvor-cli command shares: how options are written, how a bad
// word is reported, what the help lists, and standard output as an output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/RunCli.h"
#include "tests/support/SmallGif.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::RunCli;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

using Words = std::vector<std::string>;

// Every command and every option it takes.
struct CommandOptions {
  // The word that picks the command, placed first on the command line. It is also the name
  // expected in messages, after "zelvor-cli ".
  std::string command;
  Words options;
};

// The options that calc, plot and fit have in common. Commands() copies this list for each of the
// three and appends what that command adds, so an option put here is expected in the help of all
// three.
const Words kCalculationOptions = {"--Ep0", "--EpN", "--N", "--Eo", "--Ef", "--W", "--phase", "--iterations",
                                   "--material"};

// The table that the tests over several commands loop through.
// HelpListsEveryOptionAndTakesEveryOptionItLists compares it with the printed help for equality,
// so an option added to a command's help, or taken out of it, needs the same change here. The
// order of the options does not matter, because the comparison is between sets.
std::vector<CommandOptions> Commands() {
  std::vector<CommandOptions> all;
  Words calc = kCalculationOptions;
  calc.insert(calc.end(), {"--format", "--header", "--converged", "--output", "--threads", "--help"});
  all.push_back({"calc", calc});
#if ZELVOR_CLI_PLOT
  // plot is listed only in builds where ZELVOR_CLI_PLOT is nonzero; in others the loops over this
  // table do not run it.
  Words plot = kCalculationOptions;
  plot.insert(plot.end(), {"--points", "--measured", "--column", "--angle", "--size", "--numbers", "--no-coordinates",
                           "--threads", "--output", "--help"});
  all.push_back({"plot", plot});
#endif
  all.push_back({"picture", {"--info", "--output", "--format", "--help"}});
  all.push_back({"curve", {"--column", "--angle", "--format", "--output", "--help"}});
  Words fit = kCalculationOptions;
  fit.insert(fit.end(), {"--data", "--column", "--angle", "--angles", "--sigma-column", "--from", "--to", "--free", "--bounds",
                         "--backscatter", "--model", "--solid", "--param", "--starts", "--threads", "--format",
                         "--output", "--help", "--plot", "--plot-size", "--plot-dpi"});
  all.push_back({"fit", fit});
  all.push_back({"spectrum", {"--model", "--column", "--sigma-column", "--from", "--to", "--starts", "--threads",
                              "--format", "--output", "--help", "--plot", "--plot-size", "--plot-dpi"}});
  return all;
}

// The words "--xyz" of a text, each once.
std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  // The search goes on two characters after each hit, so the dashes just handled are not found
  // again. From "[--size WxH], --angle=A" the result is "--size" and "--angle": the first word
  // ends at the space, the second at the equals sign.
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    // An option word starts the text or follows a space, an opening bracket or a comma. Dashes
    // after anything else, as in "a--b", are part of other text and are passed over. The test for
    // at > 0 comes first because there is no character before position 0.
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '[' && text[at - 1] != ',') continue;
    // The word runs over letters, digits and single dashes, so "--no-coordinates" stays whole. The
    // cast in the loop is needed because std::isalnum is undefined for a negative char, which a
    // byte above 127 can be.
    size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    // A bare "--" leaves end at at + 2 and is not an option name, so it is dropped.
    if (end > at + 2) words.insert(text.substr(at, end - at));
  }
  return words;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own folder object
// and freshly written input files, and what one test writes there is not an input of the next.
class CommandLineTest : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in the order of their declaration, and
  // the two below call dir_.Write.
  TempDir dir_{"zelvor options 'q\" "};
  // The length is passed explicitly because a GIF is binary: a view made from the pointer alone
  // would end at the first zero byte. sizeof gives the byte count as long as kSmallGif is an array
  // and not a pointer.
  const std::string gif_ = dir_.Write(
      "small.gif", std::string_view(reinterpret_cast<const char*>(testing_support::kSmallGif),
                                    sizeof testing_support::kSmallGif));
  // Three points at 100, 200 and 300 under a header line. The empty range cases further down rely
  // on these energies: 5000 lies above all of them, and 0..50 lies below all of them.
  const std::string csv_ = dir_.Write("p.csv", "energy,coefficient\n100,0.5\n200,1\n300,0.800000012\n");
};

TEST_F(CommandLineTest, EveryCommandTakesNameEqualsValueAsNameAndValue) {
  // Each case holds one command line in two spellings that must give the same result. The values
  // "a=b" and "W=8:30" contain an equals sign themselves, so "--material=a=b" comes out right only
  // if the word is split at its first one, giving the name "--material" and the value "a=b".
  const struct {
    const char* name;
    Words spaced, joined;
    const char* output;  // the file both write, or null for standard output
  } cases[] = {
      {"calc", {"calc", "--N", "3", "--format", "json", "--material", "a=b", "--threads", "2"},
       {"calc", "--N=3", "--format=json", "--material=a=b", "--threads=2"}, nullptr},
      {"calc to a file", {"calc", "--output", dir_.In("r.txt")}, {"calc", "--output=" + dir_.In("r.txt")}, "r.txt"},
#if ZELVOR_CLI_PLOT
      {"plot", {"plot", "--points", csv_, "--size", "60x50", "--output", dir_.In("p.png")},
       {"plot", "--points=" + csv_, "--size=60x50", "--output=" + dir_.In("p.png")}, "p.png"},
      {"plot of a calculation", {"plot", "--N", "4", "--Eo", "90", "--size", "50x40", "--output", dir_.In("c.png")},
       {"plot", "--N=4", "--Eo=90", "--size=50x40", "--output=" + dir_.In("c.png")}, "c.png"},
#endif
      {"picture", {"picture", gif_, "--output", dir_.In("s.ppm")}, {"picture", gif_, "--output=" + dir_.In("s.ppm")},
       "s.ppm"},
      {"curve", {"curve", csv_, "--format", "json", "--column", "1"}, {"curve", csv_, "--format=json", "--column=1"},
       nullptr},
      {"fit", {"fit", "--data", csv_, "--free", "W", "--bounds", "W=8:30", "--starts", "2", "--format", "json"},
       {"fit", "--data=" + csv_, "--free=W", "--bounds=W=8:30", "--starts=2", "--format=json"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult spaced = RunCli(c.spaced);
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    const std::string first = c.output ? dir_.Read(c.output) : spaced.out;
    // Without this check two runs that both produced nothing would compare as equal.
    ASSERT_FALSE(first.empty());
    // The joined run writes to the same path. With the first file removed, a second run that wrote
    // nothing cannot pass on the strength of the old result.
    if (c.output) fs::remove(dir_ / c.output);
    const RunResult joined = RunCli(c.joined);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.err, spaced.err);  // the result's warnings, if any, and nothing else
    EXPECT_EQ(c.output ? dir_.Read(c.output) : joined.out, first);
  }
}

TEST_F(CommandLineTest, NameEqualsNothingIsAnEmptyValue) {
  // An empty value is still a value: "--Ep0=" reaches the number check and fails there, whereas an
  // option with no word after it is reported as "needs a value", as the next test shows. An empty
  // path has a wording of its own, "needs a path".
  const RunResult run = RunCli({"calc", "--Ep0=", "--N", "0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zelvor-cli calc: --Ep0: Please enter a number.\n");
  const RunResult output = RunCli({"picture", gif_, "--output="});
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.err, "zelvor-cli picture: option '--output' needs a path (see zelvor-cli picture --help)\n");
}

TEST_F(CommandLineTest, BadWordsAreReportedAlikeByEveryCommand) {
  for (const CommandOptions& c : Commands()) {
    const std::string see = " (see zelvor-cli " + c.command + " --help)\n";
    const std::string prefix = "zelvor-cli " + c.command + ": ";
    // In the second case a valid option comes before the bad one, so the message must name the
    // word at fault and not simply the first word. The third case leaves --output last, with
    // nothing to take as its value.
    const struct {
      Words args;
      std::string err;
    } cases[] = {
        {{"--bogus"}, prefix + "unknown option '--bogus'" + see},
        {{"--output=x", "-q"}, prefix + "unknown option '-q'" + see},
        {{"--output"}, prefix + "option '--output' needs a value" + see},
    };
    for (const auto& k : cases) {
      // The table is const and its words carry no command, so the command is put in front of a
      // copy.
      Words args = k.args;
      args.insert(args.begin(), c.command);
      SCOPED_TRACE(testing::PrintToString(args));
      const RunResult run = RunCli(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, k.err);
    }
  }
  // picture takes one file, so the second, though it exists, is refused as a stray argument.
  const RunResult stray = RunCli({"picture", gif_, gif_});
  EXPECT_EQ(stray.status, 2);
  EXPECT_EQ(stray.err, "zelvor-cli picture: unexpected argument '" + gif_ + "' (see zelvor-cli picture --help)\n");
  const RunResult command = RunCli({"frobnicate"});
  EXPECT_EQ(command.status, 2);
  EXPECT_EQ(command.err, "zelvor-cli: unknown command 'frobnicate' (see zelvor-cli --help)\n");
  // With no words at all there is no word to quote. The usage text goes to standard error with
  // status 2, and only its first words are looked for.
  const RunResult nothing = RunCli({});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_NE(nothing.err.find("Usage: zelvor-cli calc"), std::string::npos) << nothing.err;
}

TEST_F(CommandLineTest, HelpListsEveryOptionAndTakesEveryOptionItLists) {
  const RunResult manual = RunCli({"--help"});
  ASSERT_EQ(manual.status, 0) << manual.err;
  EXPECT_EQ(manual.err, "");
  for (const CommandOptions& c : Commands()) {
    SCOPED_TRACE(c.command);
    const RunResult help = RunCli({c.command, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const std::set<std::string> listed = OptionWords(help.out);
    // Equality works in both directions: an option in the help but not in the table fails, and so
    // does one in the table that the help leaves out.
    EXPECT_EQ(listed, std::set<std::string>(c.options.begin(), c.options.end()));
    // The manual holds each command's help whole.
    EXPECT_NE(manual.out.find(help.out.substr(0, help.out.find("Exit status:"))), std::string::npos);
    // Each listed option is run alone, without the value or input file it may need, so many of
    // these runs may rightly fail. That is why the status is not checked, only that the parser
    // knows the name.
    for (const std::string& option : listed) {
      const RunResult run = RunCli({c.command, option});
      EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << option << ": " << run.err;
    }
  }
}

TEST_F(CommandLineTest, ExitStatusesAreStatedOnceInTheManual) {
  // The exact text, with its line ends, that must appear once in the manual and close the help of
  // each command in the table.
  const std::string table =
      "Exit status:\n"
      "  0  done\n"
      "  1  out of memory, or a file (standard output included) could not be read or written\n"
      "  2  bad usage, or a value the form would refuse\n";
  const RunResult manual = RunCli({"--help"});
  const size_t at = manual.out.find(table);
  ASSERT_NE(at, std::string::npos) << manual.out;
  // The table found at position at begins with "Exit status" itself. Starting one character later
  // skips that occurrence, so a hit here would be a second one.
  EXPECT_EQ(manual.out.find("Exit status", at + 1), std::string::npos);
  for (const CommandOptions& c : Commands()) {
    const RunResult help = RunCli({c.command, "--help"});
    // Compares the tail of the help with the table. std::min keeps the start from going below
    // zero: if the help were shorter than the table, the unsigned subtraction would wrap and
    // substr would throw. As it is, the start becomes 0 and the comparison simply fails.
    EXPECT_EQ(help.out.substr(help.out.size() - std::min(help.out.size(), table.size())), table) << c.command;
  }
}

TEST_F(CommandLineTest, StandardOutputThatCannotBeWrittenExitsWithOne) {
  // A mixture of output kinds: the program's own options, a calculation as text and as JSON, a
  // picture, its info, a curve and a fit. The loop below adds the help of each command.
  std::vector<Words> cases = {{"--help"},
                              {"-h"},
                              {"--version"},
                              {"calc", "--N", "3"},
                              {"calc", "--format", "json", "--N", "0"},
                              {"picture", gif_},
                              {"picture", gif_, "--info"},
                              {"curve", csv_},
                              {"fit", "--data", csv_, "--free", "W", "--starts", "1"}};
  for (const CommandOptions& c : Commands()) cases.push_back({c.command, "--help"});
  RunOptions full;
  // On Linux this device opens normally and fails every write with "No space left on device".
  // Short output held in a buffer meets that error only when it is flushed, so a program that
  // buffers has to check the flush as well to end with 1.
  full.stdoutPath = "/dev/full";
  for (const Words& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult run = RunCli(args, full);
    EXPECT_EQ(run.status, 1);
    // The program's own words have no command; a command's name it.
    const std::string who = args[0][0] == '-' ? "zelvor-cli: " : "zelvor-cli " + args[0] + ": ";
    EXPECT_EQ(run.err, who + "cannot write the standard output: No space left on device\n");
  }
  // The info could not be shown: the picture is not written either.
  const RunResult both = RunCli({"picture", gif_, "--info", "--output", dir_.In("s.ppm")}, full);
  EXPECT_EQ(both.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "s.ppm"));
  // A closed standard output is an error too, not silence.
  RunOptions closedOptions;
  closedOptions.closeStdout = true;
  const RunResult closed = RunCli({"--version"}, closedOptions);
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find("cannot write the standard output"), std::string::npos) << closed.err;
}

// "--" ends the options: what follows is an argument, however it looks. A "--"
// that an option waits for is that option's value.
TEST_F(CommandLineTest, DoubleDashEndsTheOptionsInEveryCommand) {
  // These names look like options, and "--x=" even looks like one with an empty value. They can be
  // opened as files only if the parser stops reading options at "--".
  dir_.Write("-dash.csv", "100,0.5\n200,1\n");
  dir_.Write("--x=", "100,0.5\n");
  dir_.Write("-small.gif", dir_.Read("small.gif"));
  // The runs need the folder as working directory because the names must be given bare: with a
  // folder in front they would no longer begin with a dash.
  RunOptions inDir;
  inDir.workingDir = dir_.path().string();
  const std::string see = " (see zelvor-cli calc --help)\n";
  // In "calc -- --" the first "--" ends the options and the second is a stray argument. In "calc
  // --material -- --N 1" the "--" is taken as the material, so --N after it is still read as an
  // option. A "--" at the very end, with nothing after it, is accepted.
  const struct {
    Words args;
    int status;
    std::string out;  // the start of standard output
    std::string err;
  } cases[] = {
      {{"curve", "--", "-dash.csv"}, 0, "-dash.csv: 2 points", ""},
      {{"curve", "--format", "text", "--", "--x="}, 0, "--x=: 1 point", ""},
      {{"picture", "--", "-small.gif"}, 0, "width ", ""},
      {{"picture", "--info", "--", "-small.gif", "--output"}, 2, "",
       "zelvor-cli picture: unexpected argument '--output' (see zelvor-cli picture --help)\n"},
      {{"calc", "--N", "1", "--format", "table", "--"}, 0, "1\n", ""},
      {{"calc", "--material", "--", "--N", "1", "--format", "json"}, 0, "{\"parameters\": {\"Ep0\"", ""},
      {{"calc", "--", "--N", "1"}, 2, "", "zelvor-cli calc: unexpected argument '--N'" + see},
      {{"calc", "--", "--"}, 2, "", "zelvor-cli calc: unexpected argument '--'" + see},
      {{"fit", "--data", "-dash.csv", "--", "W"}, 2, "",
       "zelvor-cli fit: unexpected argument 'W' (see zelvor-cli fit --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunCli(c.args, inDir);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Only as many characters as the case gives are compared: "1\n" looks at the first two, and an
    // empty text asks nothing of standard output.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // The table above looks only at the start of the JSON. This run checks that the material really
  // became "--" and that --N kept its value.
  const RunResult material = RunCli({"calc", "--material", "--", "--N", "1", "--format", "json"});
  EXPECT_NE(material.out.find("\"N\": 1,"), std::string::npos) << material.out;
  EXPECT_NE(material.out.find("\"material\": \"--\""), std::string::npos) << material.out;
}

// Every message, usage fault or failure, starts with the command it comes from,
// and stays one line whatever bytes the names in it hold.
TEST_F(CommandLineTest, EveryMessageNamesItsCommandOnOneLine) {
  // The newline would break a message in two if printed raw, and the byte 0xFF cannot occur in
  // valid UTF-8. The dot after \xff also ends the hex escape, which would otherwise take in any
  // hex digits that follow.
  const std::string oddName = "a\nb\xff.csv";
  // The same name in the $'...' quoting known from shells such as bash, with the newline as \n and
  // the odd byte as \xFF. Names without such bytes are expected in plain quotes or bare.
  const std::string oddShown = "$'a\\nb\\xFF.csv'";
  dir_.Write("notes.gif", "hello");
  dir_.Write("odd.csv", "100,0.5\n200,x\x01\n");
  RunOptions inDir;
  inDir.workingDir = dir_.path().string();
  // The status follows the kind of trouble: 1 where a file cannot be opened or created, 2 where
  // the words or the content of a file are wrong. The folder "no" is not created, which makes
  // every output path under it fail. The case with "--from -0" also fixes that the range is shown
  // as 0..50, without the minus sign.
  const struct {
    Words args;
    int status;
    std::string err;  // all of stderr
  } cases[] = {
      {{"calc", "--Ef", "x"}, 2, "zelvor-cli calc: --Ef: Please enter a number.\n"},
      {{"calc", "--N", "1", "--output", "no/r.txt"}, 1,
       "zelvor-cli calc: cannot create a file beside 'no/r.txt': No such file or directory\n"},
      {{"calc", "--N", "1", "--output", "no/" + oddName}, 1,
       "zelvor-cli calc: cannot create a file beside $'no/a\\nb\\xFF.csv': No such file or directory\n"},
      {{"calc", oddName}, 2, "zelvor-cli calc: unexpected argument " + oddShown + " (see zelvor-cli calc --help)\n"},
      {{"curve", "-dash"}, 2, "zelvor-cli curve: unknown option '-dash' (see zelvor-cli curve --help)\n"},
      {{"curve", oddName}, 1, "zelvor-cli curve: " + oddShown + ": cannot open: No such file or directory\n"},
      {{"curve", "odd.csv"}, 2, "zelvor-cli curve: odd.csv:2: yield 'x\\x01' is not a number\n"},
      {{"curve", "p.csv", "--output", "no/c.txt"}, 1,
       "zelvor-cli curve: cannot create a file beside 'no/c.txt': No such file or directory\n"},
      // A missing file and a folder in the words of every other input; a picture that is no GIF is bad content.
      {{"picture", "notes.gif"}, 2, "zelvor-cli picture: notes.gif: not a GIF file\n"},
      {{"picture", oddName}, 1, "zelvor-cli picture: " + oddShown + ": cannot open: No such file or directory\n"},
      {{"picture", "."}, 1, "zelvor-cli picture: .: is a folder, not a file\n"},
      {{"plot", "--points", oddName, "--output", "p.png"}, 1,
       "zelvor-cli plot: " + oddShown + ": cannot open: No such file or directory\n"},
      {{"picture", "small.gif", "--output", "no/s.ppm"}, 1,
       "zelvor-cli picture: cannot create a file beside 'no/s.ppm': No such file or directory\n"},
      {{"fit", "--data", "p.csv", "--from", "5000"}, 2,
       "zelvor-cli fit: empty energy range: no measured point with energy above 0 lies at or above 5000 eV"
       " (see zelvor-cli fit --help)\n"},
      {{"fit", "--data", "p.csv", "--from", "-0", "--to", "50"}, 2,
       "zelvor-cli fit: empty energy range: no measured point with energy above 0 lies in 0..50 eV"
       " (see zelvor-cli fit --help)\n"},
      {{"fit", "--data", "p.csv", "--free", "W", "--starts", "1", "--output", "no/f.txt"}, 1,
       "zelvor-cli fit: cannot create a file beside 'no/f.txt': No such file or directory\n"},
      {{"frobnicate\n"}, 2, "zelvor-cli: unknown command $'frobnicate\\n' (see zelvor-cli --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunCli(c.args, inDir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

// One limit and one wording for what several commands take.
TEST_F(CommandLineTest, SharedOptionsAreLimitedAndWordedAlike) {
  // The limit itself is allowed, so 1000001 is the first number refused. 2147483648 is one more
  // than a signed 32-bit integer can hold, and it must get the same message instead of wrapping to
  // a negative number.
  const std::string iterations = ": --iterations: Please enter an integer up to 1 000 000.\n";
  // The cases try 0 and 4097, the nearest integers on either side of the allowed range.
  const std::string starts = ": --starts: Please enter an integer from 1 to 4 096.\n";
  const struct {
    Words args;
    std::string err;
  } cases[] = {
      {{"calc", "--iterations", "2147483648"}, "zelvor-cli calc" + iterations},
#if ZELVOR_CLI_PLOT
      {{"plot", "--iterations", "1000001", "--output", dir_.In("p.png")}, "zelvor-cli plot" + iterations},
#endif
      {{"fit", "--data", csv_, "--iterations", "1000001"}, "zelvor-cli fit" + iterations},
      {{"fit", "--data", csv_, "--starts", "0"}, "zelvor-cli fit" + starts},
      {{"fit", "--data", csv_, "--model", "vaughan", "--starts", "4097"}, "zelvor-cli fit" + starts},
      {{"compare", "--data", csv_, "--starts", "0"}, "zelvor-cli compare" + starts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunCli(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

// A folder, or a file in a missing folder, as the output is refused before a
// computation that would take hours; the deadline fails a command that starts it.
TEST_F(CommandLineTest, TheOutputIsCheckedBeforeTheComputation) {
  // Only "folder" is created. "no" stays missing, so the two outputs below fail in different ways:
  // one is a directory, the other has no directory to go into.
  fs::create_directory(dir_ / "folder");
  RunOptions quick;
  quick.deadline = std::chrono::seconds(30);
  const Words slowSweep = {"--N", "16777216", "--iterations", "1000000"};
  for (const std::string& output : {dir_.In("folder"), dir_.In("no/out.txt")}) {
    std::vector<Words> runs = {
        {"calc"},
        {"fit", "--data", csv_, "--starts", "4096", "--iterations", "1000000"},
        {"fit", "--data", csv_, "--model", "vaughan", "--starts", "4096"},
        {"compare", "--data", csv_, "--starts", "4096"},
        {"export", "--model", "specified", "--param", "iterations=1000000", "--from", "1", "--to", "9999999", "--step",
         "1", "--format", "vsim"},
    };
    // The calc entry must stay first in runs, since the slow settings are added to it by index.
    runs[0].insert(runs[0].end(), slowSweep.begin(), slowSweep.end());
#if ZELVOR_CLI_PLOT
    runs.push_back({"plot"});
    runs.back().insert(runs.back().end(), slowSweep.begin(), slowSweep.end());
#endif
    for (Words args : runs) {
      args.insert(args.end(), {"--output", output});
      SCOPED_TRACE(testing::PrintToString(args));
      const RunResult run = RunCli(args, quick);
      EXPECT_EQ(run.status, 1) << run.err;
      // The two outputs have different wordings, and the end of the path tells which one was used.
      const std::string said = output.ends_with("folder") ? "cannot open '" + output + "': Is a directory"
                                                          : "cannot create a file beside '" + output + "'";
      EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
      // The first newline must be the last character, so the message is a single line. For an
      // empty text both sides would be npos and match, so the search for the message just above is
      // what rules out silence.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

TEST_F(CommandLineTest, VersionNamesTheProgram) {
  const RunResult run = RunCli({"--version"});
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can match only at the very start, so this tests the prefix without
  // searching the rest of the text.
  EXPECT_EQ(run.out.rfind("zelvor-cli ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace
}  // namespace zelvor
