/*
 * Runs the calc command from the outside and checks its exit status, standard output, standard
 * error and saved files. A test puts its words together, Calc sets the command's name before them,
 * and Lines and ParseFloat take the returned text apart. Expected values are either literals or
 * come from the same library called in this process, so the parameters set on the struct and the
 * words given to the command must agree. Status 0 goes with a result, 2 with refused words and 1
 * with an output that cannot be written.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/Converged.h"
#include "report/AccuracyText.h"
#include "model/Kive.h"
#include "model/Sweep.h"
#include "report/Report.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadAll;
using testing_support::RunCli;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// GoogleTest builds a new fixture for each test, so each has a folder of its own and no file
// passes from one test to another.
class CalcCommandTest : public ::testing::Test {
 protected:
  // Blanks and quotes in every path: the words must reach the program as they are.
  TempDir dir_{"zelvor cli 'q\" "};

  std::string In(const std::string& name) const { return dir_.In(name); }

  // Runs `zelvor-cli calc args...`.
  static RunResult Calc(std::vector<std::string> args, const RunOptions& options = {}) {
    // args is a copy, so the caller's list stays as it was and can be used for a further run.
    args.insert(args.begin(), "calc");
    return RunCli(args, options);
  }
};

// std::getline drops the line feed and gives no empty line after the last one: "a\nb\n" is two
// lines and an empty text none. A carriage return would stay in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The whole text must be a number: "1.5x" stops before the x and fails the test at the pointer
// check. The check does not end the test, and a text that cannot be read at all gives 0.
float ParseFloat(const std::string& text) {
  float v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
  return v;
}

// Digits from the first non-zero one to the last non-zero one, the exponent left out.
int SignificantDigits(std::string text) {
  // Without an exponent find_first_of gives npos and the text stays whole. "-0.0120e5" is cut to
  // "-0.0120", its digits after the leading zeros are "120", and dropping the last zero leaves
  // "12", so the answer is 2.
  text = text.substr(0, text.find_first_of("eE"));
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9' && (c != '0' || !digits.empty())) digits += c;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // A zero has no digit left and counts as 0, so a caller that subtracts one must check first.
  return static_cast<int>(digits.size());
}

// The sweep runs in this process with default parameters, which must be the ones the command takes
// when no option is given.
std::vector<ResultPoint> DefaultPoints() { return RunSweep(EmissionParams{}, SweepState{})->points; }

TEST_F(CalcCommandTest, DefaultCsvGivesTheTableOfCoefficients) {
  const char* const table[] = {
      "-0.1172011", "0.1357638", "0.6401339", "0.8388941", "0.9067128", "0.9180084", "0.9039479",
      "0.8785264",  "0.8484120", "0.8168926", "0.7856289", "0.7554393", "0.7267042", "0.6995720",
      "0.6740605",  "0.6501233", "0.6276816", "0.6066397", "0.5868990", "0.5683627",
  };
  const RunResult run = Calc({"--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // CSV lines end in a bare line feed; the carriage returns belong to the file format.
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  const std::vector<std::string> lines = Lines(run.out);
  // A header and twenty points; the loop below indexes both the lines and the table by this count.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "energy,coefficient");
  for (size_t k = 0; k < 20; ++k) {
    SCOPED_TRACE(lines[k + 1]);
    const size_t comma = lines[k + 1].find(',');
    ASSERT_NE(comma, std::string::npos);
    // The energies are whole hundreds up to 2000, which a float holds exactly, so equality is in
    // order.
    EXPECT_EQ(ParseFloat(lines[k + 1].substr(0, comma)), 100.0f * static_cast<float>(k + 1));
    const float K = ParseFloat(lines[k + 1].substr(comma + 1));
    // Nine digits bring back the very float; rounded to seven significant digits (seven
    // decimals, as every value lies between 0.1 and 1) it reads as the table.
    EXPECT_EQ(K, KiveReference(EmissionParams{}, 100.0f * static_cast<float>(k + 1)));
    char buf[32];
    // Widening the float to double changes nothing, so the rounding to seven decimals happens
    // once, here. The result is compared as text, sign and trailing zeros included: 0.8484120
    // keeps its last zero.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(K),
                                 std::chars_format::fixed, 7);
    EXPECT_EQ(std::string(buf, r.ptr), table[k]);
  }
}

TEST_F(CalcCommandTest, FileFormatIsTheSavedReportOfOneCalculation) {
  const RunResult plain = Calc({});
  const RunResult file = Calc({"--format", "file"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, file.out);
  EXPECT_EQ(plain.out, FileReportBytes(ComposeCalculationReport(EmissionParams{}, DefaultPoints()).file));
  // The file format ends its lines with a bare carriage return. With no material given, no line
  // feed can come in from the user's text either.
  EXPECT_EQ(plain.out.find('\n'), std::string::npos);
  EXPECT_EQ(plain.out.substr(0, 4), "***\r");
  // The last 62 bytes are a carriage return and 61 dashes, so nothing follows the closing rule,
  // not even a line end.
  EXPECT_EQ(plain.out.substr(plain.out.size() - 62), "\r" + std::string(61, '-'));
}

TEST_F(CalcCommandTest, ScreenFormatIsTheScreenReport) {
  // The format is given in one word with an equals sign and the numbers as separate words; both
  // forms must be read alike.
  const RunResult run = Calc({"--format=screen", "--N", "3", "--EpN", "300"});
  ASSERT_EQ(run.status, 0) << run.err;
  EmissionParams p;
  p.m_N = 3;
  p.m_EpN = 300;
  EXPECT_EQ(run.out, ComposeCalculationReport(p, RunSweep(p, SweepState{})->points).screen);
  EXPECT_NE(run.out.find("    300.00                     |"), std::string::npos);
}

// A sweep without points has no characteristic points, and nothing to warn of.
const std::string kNoCharacteristics =
    "\"characteristics\": {\"dmax\": null, \"Epmax\": null, \"E1\": null, \"E2\": null, \"max_at_end\": null}, "
    "\"warnings\": [], ";
// Stands for the warnings the run gave on standard error.
const std::string kWarnings = "@warnings@";

// args follow "--format json" and json is the whole of standard output, with kWarnings in place of
// the list where the run is expected to warn.
struct JsonCase {
  std::vector<std::string> args;
  std::string json;
};

TEST_F(CalcCommandTest, ValuesAreReadAsTheFormReadsThem) {
  // In the second case --N comes twice and the later 0 wins over 007. A blank or tab around a
  // number is skipped, "d" serves as an exponent letter (1d2 is 100) and leading zeros do not
  // count. With N 2 and EpN 2000 the energies are 100 and 1100, a step of 2000 / 2.
  const JsonCase cases[] = {
      {{"--N", "0"},
       "{\"parameters\": {\"Ep0\": 100, \"EpN\": 2000, \"N\": 0, \"Eo\": 100, \"Ef\": 7.04, \"W\": 12.04, "
       "\"phase\": 12, \"iterations\": 100, \"material\": \"\"}, " + kNoCharacteristics + "\"points\": []}\n"},
      {{"--Ep0", " 1d2\t", "--EpN=-1E3", "--N", "007", "--Eo", ".5", "--Ef", "7.040", "--W", "5.",
        "--phase", "0.1", "--iterations", " 01000000\t", "--N", "0"},
       "{\"parameters\": {\"Ep0\": 100, \"EpN\": -1000, \"N\": 0, \"Eo\": 0.5, \"Ef\": 7.04, \"W\": 5, "
       "\"phase\": 0.1, \"iterations\": 1000000, \"material\": \"\"}, " +
           kNoCharacteristics + "\"points\": []}\n"},
      // UTF-8 in, CP1251 kept, UTF-8 out: "?" for what CP1251 cannot hold, escapes for JSON.
      {{"--N", "0", "--material", "Cu \"50%\" \\ %s\t\n\x01 медь €日"},
       "{\"parameters\": {\"Ep0\": 100, \"EpN\": 2000, \"N\": 0, \"Eo\": 100, \"Ef\": 7.04, \"W\": 12.04, "
       "\"phase\": 12, \"iterations\": 100, \"material\": \"Cu \\\"50%\\\" \\\\ %s\\t\\n\\u0001 медь €?\"}, " +
           kNoCharacteristics + "\"points\": []}\n"},
      // No integration step: the coefficients are not numbers.
      {{"--N", "2", "--iterations", "0"},
       "{\"parameters\": {\"Ep0\": 100, \"EpN\": 2000, \"N\": 2, \"Eo\": 100, \"Ef\": 7.04, \"W\": 12.04, "
       "\"phase\": 12, \"iterations\": 0, \"material\": \"\"}, "
       "\"characteristics\": {\"dmax\": null, \"Epmax\": null, \"E1\": null, \"E2\": null, \"max_at_end\": null}, " +
           kWarnings + "\"points\": [{\"energy\": 100, \"coefficient\": \"nan\"" +
           ConvergedJsonFields(Converged(EmissionParams{}, 100)) + "}, {\"energy\": 1100, \"coefficient\": \"nan\"" +
           ConvergedJsonFields(Converged(EmissionParams{}, 1100)) + "}]}\n"},
      // Beyond the float range: infinite values, written as strings.
      {{"--N", "0", "--Ep0", "1e39", "--EpN", "-1e39"},
       "{\"parameters\": {\"Ep0\": \"inf\", \"EpN\": \"-inf\", \"N\": 0, \"Eo\": 100, \"Ef\": 7.04, \"W\": 12.04, "
       "\"phase\": 12, \"iterations\": 100, \"material\": \"\"}, " + kNoCharacteristics + "\"points\": []}\n"},
  };
  for (const JsonCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--format", "json"});
    SCOPED_TRACE(c.json);
    const RunResult run = Calc(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string json = c.json;
    // A case without the placeholder takes the other branch, where standard error must be empty.
    if (const size_t at = json.find(kWarnings); at != std::string::npos) {
      // The same lines as on standard error, without the command's name.
      std::string list;
      for (const std::string& line : Lines(run.err)) {
        // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
        ASSERT_EQ(line.rfind("zelvor-cli calc: warning: ", 0), 0u) << line;
        // 17 is the length of "zelvor-cli calc: "; the word "warning: " after it stays, as the
        // JSON has it too. The lines are quoted as they are, which works as long as no warning
        // holds a character JSON would escape.
        list += std::string(list.empty() ? "" : ", ") + "\"" + line.substr(17) + "\"";
      }
      // A silent run would give an empty list, and the JSON could then match it without any
      // warning having been made.
      EXPECT_FALSE(list.empty());
      json.replace(at, kWarnings.size(), "\"warnings\": [" + list + "], ");
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(run.out, json);
  }
}

TEST_F(CalcCommandTest, MaterialIsWrittenAsTypedInCp1251) {
  // %s and %n are plain text here and must come out as typed, so the material may not be used as a
  // format string. The "ё" shows the change from UTF-8 to CP1251.
  const RunResult run = Calc({"--N", "0", "--material", "Cu %s %n ё\nAg"});
  ASSERT_EQ(run.status, 0) << run.err;
  // "ё" is 0xB8 in CP1251; the line feed is saved as CR LF.
  EXPECT_NE(run.out.find("Cu %s %n \xB8\r\nAg\r-----"), std::string::npos);
}

TEST_F(CalcCommandTest, ShortestJsonAndNineDigitCsvReadBackAsTheSameFloats) {
  const RunResult json = Calc({"--format", "json", "--Ep0", "0.1", "--EpN", "1", "--N", "10"});
  const RunResult csv = Calc({"--format", "csv", "--Ep0", "0.1", "--EpN", "1", "--N", "10"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  EmissionParams p;
  p.m_Ep0 = 0.1f;
  p.m_EpN = 1.0f;
  p.m_N = 10;
  const std::vector<ResultPoint> points = RunSweep(p, SweepState{})->points;
  const std::vector<std::string> lines = Lines(csv.out);
  ASSERT_EQ(lines.size(), 11u);
  // The float next above 1 is 1 + 2^-23 = 1.000000119..., and nine significant digits round it to
  // 1.00000012.
  EXPECT_EQ(lines[10].substr(0, lines[10].find(',')), "1.00000012");  // accumulated, not 1
  size_t at = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(k);
    const size_t comma = lines[k + 1].find(',');
    EXPECT_EQ(ParseFloat(lines[k + 1].substr(0, comma)), points[k].energy);
    EXPECT_EQ(ParseFloat(lines[k + 1].substr(comma + 1)), points[k].coeff);
    // The search goes on from the end of the previous point, so the points must come in the order
    // of the sweep.
    at = json.out.find("{\"energy\": ", at);
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of the text searched for above, from the brace to the blank after the
    // colon, so e0 is the first character of the number.
    const size_t e0 = at + 11, e1 = json.out.find(',', e0);
    // The next colon after the energy's comma belongs to the coefficient. Its number ends at a
    // comma when more fields follow and at a brace when it is the last.
    const size_t c0 = json.out.find(": ", e1) + 2, c1 = json.out.find_first_of(",}", c0);
    EXPECT_EQ(ParseFloat(json.out.substr(e0, e1 - e0)), points[k].energy);
    EXPECT_EQ(ParseFloat(json.out.substr(c0, c1 - c0)), points[k].coeff);
    at = c1;
  }
}

TEST_F(CalcCommandTest, NonFiniteValuesInCsv) {
  // 1e39 is beyond the largest float, about 3.4e38, and becomes infinite; with zero integration
  // steps the coefficient is not a number. Neither is an error: the status stays 0 and the words
  // inf and nan are written.
  const RunResult run = Calc({"--format", "csv", "--N", "2", "--Ep0", "1e39", "--iterations", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "energy,coefficient\ninf,nan\ninf,nan\n");
  const RunResult neg = Calc({"--format", "csv", "--N", "1", "--Ep0", "-1e39", "--iterations", "0"});
  EXPECT_EQ(neg.out, "energy,coefficient\n-inf,nan\n");
}

// Rows that leave part out compare the whole of standard error, final line feed included. The
// others look for a piece of it, but still require a single line.
struct UsageCase {
  std::vector<std::string> args;
  std::string err;  // the whole of stderr, or a part of it when `part`
  bool part = false;
};

TEST_F(CalcCommandTest, UsageErrorsExitWithTwo) {
  // A signed zero, "-0" or "+0", is refused although a plain 0 is accepted. The limits are tested
  // one past the end: 16777217 for --N and 1000001 for --iterations. 2147483648 does not fit a
  // signed 32-bit integer and must still get the message about the limit, not the one about
  // integers.
  const UsageCase cases[] = {
      {{"--Ef", "7,04"}, "zelvor-cli calc: --Ef: Please enter a number.\n"},
      {{"--Ep0", ""}, "zelvor-cli calc: --Ep0: Please enter a number.\n"},
      {{"--EpN", "-0"}, "zelvor-cli calc: --EpN: Please enter a number.\n"},
      {{"--W", "1e"}, "zelvor-cli calc: --W: Please enter a number.\n"},
      {{"--Eo", "1e-999"}, "zelvor-cli calc: --Eo: Please enter a number.\n"},
      {{"--phase=twelve"}, "zelvor-cli calc: --phase: Please enter a number.\n"},
      {{"--N", "20.0"}, "zelvor-cli calc: --N: Please enter an integer.\n"},
      {{"--iterations", "+0"}, "zelvor-cli calc: --iterations: Please enter an integer.\n"},
      {{"--Ef", "x", "--N", "y"}, "zelvor-cli calc: --Ef: Please enter a number.\n"},  // the first refusal ends it
      {{"--threads", "0"}, "zelvor-cli calc: --threads: Please enter a positive integer.\n"},
      {{"--threads", "two"}, "zelvor-cli calc: --threads: Please enter a positive integer.\n"},
      // The form says "Out of memory." for an array it cannot make; the command knows the limit.
      {{"--N", "-1"}, "zelvor-cli calc: --N: Please enter an integer from 0 to 16 777 216.\n"},
      {{"--N", "16777217"}, "zelvor-cli calc: --N: Please enter an integer from 0 to 16 777 216.\n"},
      {{"--N=2147483647"}, "zelvor-cli calc: --N: Please enter an integer from 0 to 16 777 216.\n"},
      // One limit for every command's integration steps, known before anything is computed.
      {{"--iterations", "1000001"}, "zelvor-cli calc: --iterations: Please enter an integer up to 1 000 000.\n"},
      {{"--iterations", "2147483648"}, "zelvor-cli calc: --iterations: Please enter an integer up to 1 000 000.\n"},
      {{"--bogus"}, "unknown option '--bogus'", true},
      {{"--Ef"}, "'--Ef' needs a value", true},
      {{"--N", "5", "--material"}, "'--material' needs a value", true},
      {{"--format"}, "'--format' needs a value", true},
      {{"--format", "xml"}, "unknown format 'xml'", true},
      {{"--output", ""}, "'--output' needs a path", true},
      {{"stray"}, "unexpected argument 'stray'", true},
      {{"--format", "csv", "--header", "no"}, "unknown header 'no'", true},
      {{"--header", "none"}, "--header goes only with --format csv", true},
      {{"--format", "table", "--header=names"}, "--header goes only with --format csv", true},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult run = Calc(c.args);
    EXPECT_EQ(run.status, 2);
    // Refused words must leave standard output empty whatever format was asked for.
    EXPECT_EQ(run.out, "");
    if (c.part) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      // The first line feed must also be the last character.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
}

TEST_F(CalcCommandTest, TableIsTheCountThenShortestRoundTripPairs) {
  EmissionParams p;
  p.m_Ep0 = 0.1f;
  p.m_EpN = 1.0f;
  p.m_N = 10;
  // These words repeat the fields set on p above; the sweep below is the expected result only
  // while both agree.
  const RunResult run = Calc({"--format", "table", "--Ep0", "0.1", "--EpN", "1", "--N", "10"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<ResultPoint> points = RunSweep(p, SweepState{})->points;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "10");
  // Neighbouring floats just above 1 lie about 1.2e-7 apart, so eight digits are enough to tell
  // this one from both neighbours.
  EXPECT_EQ(lines[10].substr(0, lines[10].find(' ')), "1.0000001");  // shortest, not "%.9g"'s 1.00000012
  for (size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(lines[k + 1]);
    const std::string& line = lines[k + 1];
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos);
    // Just one blank per line, so a reader may split at it without trimming.
    ASSERT_EQ(line.find(' ', blank + 1), std::string::npos);
    const std::string energy = line.substr(0, blank), coeff = line.substr(blank + 1);
    EXPECT_EQ(ParseFloat(energy), points[k].energy);
    EXPECT_EQ(ParseFloat(coeff), points[k].coeff);
    // One significant digit fewer no longer brings the coefficient back.
    const int digits = SignificantDigits(coeff);
    // With one digit there is nothing to take away: to_chars treats a precision of 0 as 1, and the
    // shorter text would be the same number.
    ASSERT_GT(digits, 1);
    char shorter[32];
    const auto r =
        std::to_chars(shorter, shorter + sizeof shorter, points[k].coeff, std::chars_format::general, digits - 1);
    // For -0.11720109, eight digits, the seven-digit text is -0.1172011, which is already another
    // float. If the shorter text gave the same float, the output would not be the shortest.
    EXPECT_NE(ParseFloat(std::string(shorter, r.ptr)), points[k].coeff) << "not the shortest: " << coeff;
  }
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.back(), '\n');

  // An empty sweep still writes its count, so the table is never an empty text. An infinite start
  // stays infinite at the second point, as adding a finite step does not change it.
  const struct {
    std::vector<std::string> args;
    std::string table;
  } cases[] = {
      {{"--N", "0"}, "0\n"},
      {{"--N", "2", "--Ep0", "-1e39", "--iterations", "0"}, "2\n-inf nan\n-inf nan\n"},
      {{"--N", "1", "--Ep0", "100", "--EpN", "0"}, "1\n100 -0.11720109\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--format=table");
    const RunResult one = Calc(args);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, c.table);
  }
}

TEST_F(CalcCommandTest, CsvWithoutHeaderIsTheBareNumbers) {
  const RunResult named = Calc({"--format", "csv", "--N", "7", "--header", "names"});
  const RunResult plain = Calc({"--format", "csv", "--N", "7"});
  const RunResult bare = Calc({"--format", "csv", "--N", "7", "--header", "none"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(named.out, plain.out);
  // Leaving the header out may change nothing else: header plus bare rows must be the default
  // output, byte for byte.
  EXPECT_EQ("energy,coefficient\n" + bare.out, plain.out);
  EXPECT_EQ(Lines(bare.out).size(), 7u);
  // No header and no points leave nothing to write, and the output is empty, without even a line
  // feed.
  EXPECT_EQ(Calc({"--format", "csv", "--N", "0", "--header=none"}).out, "");
}

TEST_F(CalcCommandTest, HelpListsTheOptionsAndReadsNothingAfterIt) {
  const RunResult run = Calc({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The blank after --N and --W makes the name end there, so a longer option that starts the same
  // way cannot stand in for it.
  for (const char* option : {"--Ep0", "--EpN", "--N ", "--Eo", "--Ef", "--W ", "--phase", "--iterations",
                             "--material", "--format", "--header", "--output", "--threads", "--help"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  // Once help is met, what follows is not judged: a bad number, a missing value and an unknown
  // option all pass. In the last case a valid option comes first and help still wins. The text
  // must be the same each time.
  const std::vector<std::string> after[] = {
      {"--help", "--Ef", "not read"}, {"--help", "--format"}, {"-h", "--bogus", "--format=xml"}, {"--N", "3", "-h"}};
  for (const std::vector<std::string>& args : after) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult also = Calc(args);
    EXPECT_EQ(also.status, 0);
    EXPECT_EQ(also.err, "");
    EXPECT_EQ(also.out, run.out);
  }
}

TEST_F(CalcCommandTest, ANumberOfPointsOutOfRangeKeepsTheOldFile) {
  // The refusal has to come before the output is opened for writing, or this text would be lost.
  // The two values lie on either side of the allowed range.
  std::ofstream(In("old.txt"), std::ios::binary) << "old";
  for (const char* N : {"-1", "2147483647"}) {
    SCOPED_TRACE(N);
    const RunResult saved = Calc({"--N", N, "--output", In("old.txt")});
    EXPECT_EQ(saved.status, 2);
    EXPECT_EQ(ReadAll(In("old.txt")), "old");
  }
}

TEST_F(CalcCommandTest, ThreadCountDoesNotChangeAByte) {
  for (const char* format : {"file", "screen", "csv", "json"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> args = {"--format", format, "--N", "300", "--Ep0", "0.7", "--EpN", "3001"};
    std::vector<std::string> one = args, eight = args;
    one.insert(one.end(), {"--threads", "1"});
    eight.insert(eight.end(), {"--threads", "8"});
    // The third run leaves --threads out, so the command's own choice of thread count must give
    // the same bytes as one thread and eight.
    const RunResult a = Calc(one), b = Calc(eight), all = Calc(args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, all.out);
  }
}

TEST_F(CalcCommandTest, OutputReplacesTheFileWhole) {
  // The old content is far longer than the new CSV, so any of it left at the end of the file would
  // show up in the comparison.
  std::ofstream(In("report.txt"), std::ios::binary) << std::string(100000, 'o');
  // The link's target is relative and is looked up from the link's own folder, not from the
  // working directory of the command.
  fs::create_symlink("report.txt", In("link.txt"));
  const RunResult shown = Calc({"--format", "csv"});
  const RunResult saved = Calc({"--format", "csv", "--output", In("link.txt")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(saved.err, "");
  EXPECT_EQ(ReadAll(In("report.txt")), shown.out);
  // The link must still be one: the new text goes to the file it points to, and a replacement made
  // at the link's own path would turn it into a plain file.
  EXPECT_TRUE(fs::is_symlink(In("link.txt")));

  // Neither format nor separate path word here: the file must get the default format, the same
  // bytes as standard output gets.
  const RunResult deflt = Calc({"--output=" + In("new.txt")});
  ASSERT_EQ(deflt.status, 0) << deflt.err;
  EXPECT_EQ(ReadAll(In("new.txt")), Calc({}).out);
}

TEST_F(CalcCommandTest, FailedWritesExitWithOneAndSayWhy) {
  // On Linux /dev/full can be opened, but writing to it fails for lack of space, so this checks
  // errors at the write. The missing folder below fails earlier, when the file is to be made.
  const RunResult full = Calc({"--output", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;

  const RunResult missing = Calc({"--output", In("no-such-folder/r.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no-such-folder"), std::string::npos) << missing.err;

  RunOptions toFull;
  toFull.stdoutPath = "/dev/full";
  // Standard output is a full device here, so the command has to notice the failed write on its
  // own and must not end with 0.
  const RunResult stdoutFull = Calc({}, toFull);
  EXPECT_EQ(stdoutFull.status, 1);
  EXPECT_NE(stdoutFull.err.find("standard output"), std::string::npos) << stdoutFull.err;
}

}  // namespace
}  // namespace zelvor
