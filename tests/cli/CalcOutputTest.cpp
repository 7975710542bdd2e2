// What calc adds beside the specified coefficients: the characteristic points
// and converged values in its JSON and CSV, the drift warning on standard
// error, and outputs made as they stream out, byte for byte what one whole
// composition gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "model/Converged.h"
#include "model/Kive.h"
#include "model/Sweep.h"
#include "report/AccuracyText.h"
#include "report/PointsCsv.h"
#include "report/Report.h"
#include "tests/cli/JsonFields.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::JsonValue;
using testing_support::ParseDouble;
using testing_support::ReadAll;
using testing_support::RunCli;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// args is a copy, so a test can go on adding words to its own list after a run, as the streaming
// test does.
RunResult Calc(std::vector<std::string> args, const RunOptions& options = {}) {
  args.insert(args.begin(), "calc");
  return RunCli(args, options);
}

// The defaults for phase and iterations must stay those of the command, since tests leave both
// options out and still compare with the result. Fields not set here keep the values of a new
// EmissionParams.
EmissionParams Params(float Ep0, float EpN, int32_t N, float phase = 12, int32_t iterations = 100) {
  EmissionParams p;
  p.m_Ep0 = Ep0;
  p.m_EpN = EpN;
  p.m_N = N;
  p.m_phase = phase;
  p.m_iterations = iterations;
  return p;
}

// Splits at line feeds and gives no empty line after the last one, so the size is the number of
// lines written. The unnamed namespace keeps it apart from the function of the same name in
// CalcCommandTest.cpp.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CalcCharacteristics, DefaultsPeakNear581WithoutCrossings) {
  const RunResult run = Calc({"--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const double dmax = ParseDouble(JsonValue(run.out, "dmax"));
  const double Epmax = ParseDouble(JsonValue(run.out, "Epmax"));
  // Half a unit in the fourth decimal, so the value reads as 0.9184 when rounded.
  EXPECT_NEAR(dmax, 0.9184, 5e-5);
  EXPECT_NEAR(Epmax, 581, 2);
  // The peak of about 0.918 lies below 1, so the curve never reaches 1 and both crossings are
  // null, not 0.
  EXPECT_EQ(JsonValue(run.out, "E1"), "null");
  EXPECT_EQ(JsonValue(run.out, "E2"), "null");
  EXPECT_EQ(JsonValue(run.out, "max_at_end"), "false");
  // Refined between the points on the smooth curve: above the best point of the sweep
  // (0.9180 at 600 eV) and, but for the float noise of the coefficient (a few 10^-6 on
  // its flat top), no lower than it anywhere on a fine sweep.
  EXPECT_GE(dmax, Kive(EmissionParams{}, 600));
  // A step of 0.25 is exact in binary, so the loop meets 600 itself and checks 161 energies
  // without drift.
  for (float E = 560; E <= 600; E += 0.25f) EXPECT_GE(dmax, Kive(EmissionParams{}, E) - 5e-6) << E;
  // The two values belong together: dmax is the coefficient at Epmax as rounded to float, to the
  // bit, and not a value taken from a fitted curve.
  EXPECT_EQ(static_cast<float>(dmax), Kive(EmissionParams{}, static_cast<float>(Epmax)));
}

TEST(CalcCharacteristics, CrossingsAndAMaximumAtTheEndOfTheRange) {
  // E1 and E2 say whether that crossing is expected as a number, true, or as null, false. p must
  // describe the same sweep as args.
  struct Case {
    std::vector<std::string> args;
    EmissionParams p;
    bool E1, E2, atEnd;
  };
  const Case cases[] = {
      // A smaller phase lifts the curve through 1 on both sides of its peak.
      {{"--phase", "10", "--N", "40", "--EpN", "4000"}, Params(100, 4000, 40, 10), true, true, false},
      // Cut before the peak: the largest value is the last point's, and only E1 is in range.
      {{"--phase", "10", "--N", "4", "--EpN", "400"}, Params(100, 400, 4, 10), true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--format", "json"});
    const RunResult run = Calc(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonValue(run.out, "max_at_end"), c.atEnd ? "true" : "false");
    const double Epmax = ParseDouble(JsonValue(run.out, "Epmax"));
    if (c.atEnd) {
      // 400 is the last energy of the cut sweep, and a maximum at the end is not refined beyond
      // it.
      EXPECT_EQ(Epmax, 400);
    }
    // The third value says which way the curve passes 1: upwards at E1, downwards at E2.
    for (const auto& [key, present, rising] : {std::tuple{"E1", c.E1, true}, std::tuple{"E2", c.E2, false}}) {
      SCOPED_TRACE(key);
      const std::string text = JsonValue(run.out, key);
      if (!present) {
        EXPECT_EQ(text, "null");
        continue;
      }
      const double E = ParseDouble(text);
      // E1 must lie below the maximum and E2 not below it, so one comparison with rising serves
      // both.
      EXPECT_EQ(rising, E < Epmax);
      // The coefficient passes 1 within a few hundredths of an eV of it, the right way round.
      const float below = Kive(c.p, static_cast<float>(E - 0.05)), above = Kive(c.p, static_cast<float>(E + 0.05));
      // With rising true the coefficient must be under 1 at E - 0.05 and over 1 at E + 0.05. With
      // rising false both comparisons must fail, so it is at least 1 before the crossing and at
      // most 1 after it.
      EXPECT_EQ(below < 1.0f, rising) << below;
      EXPECT_EQ(above > 1.0f, rising) << above;
    }
  }
}

TEST(CalcConverged, EveryJsonPointCarriesItsConvergedValueToTheBit) {
  const EmissionParams p = Params(150, 1900, 7);
  const RunResult run = Calc({"--format", "json", "--Ep0", "150", "--EpN", "1900", "--N", "7"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<ResultPoint> points = RunSweep(p, SweepState{})->points;
  // The search starts at the list of points, past the parameters and characteristic points, and
  // moves one object on per turn.
  size_t at = run.out.find("\"points\"");
  for (const ResultPoint& pt : points) {
    SCOPED_TRACE(pt.energy);
    at = run.out.find("{\"energy\"", at + 1);
    ASSERT_NE(at, std::string::npos);
    const ConvergedValue v = Converged(p, pt.energy);
    // Equality of doubles: the JSON must hold enough digits to bring back the value and its error
    // unchanged.
    EXPECT_EQ(ParseDouble(JsonValue(run.out, "converged", at)), v.K);
    EXPECT_EQ(ParseDouble(JsonValue(run.out, "converged_error", at)), v.error);
    // Even a well converged value states an error above zero.
    EXPECT_GT(v.error, 0);
    // At 100 steps the float result lies within 10^-3 of the limit.
    EXPECT_NEAR(pt.coeff, v.K, 1e-3 * std::abs(v.K));
  }
}

TEST(CalcConverged, CsvGainsTheColumnsOnlyWhenAsked) {
  const EmissionParams p = Params(100, 2000, 20);
  const std::vector<ResultPoint> points = RunSweep(p, SweepState{})->points;
  const RunResult plain = Calc({"--format", "csv"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without --converged the CSV stays as it was, so readers that expect two columns go on working.
  EXPECT_EQ(plain.out, PointsCsv(points));

  const RunResult wide = Calc({"--format", "csv", "--converged"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  const std::vector<std::string> plainLines = Lines(plain.out), wideLines = Lines(wide.out);
  ASSERT_EQ(wideLines.size(), points.size() + 1);
  EXPECT_EQ(wideLines[0], "energy,coefficient,converged,converged_error,converged_status");
  for (size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(k);
    const ConvergedValue v = Converged(p, points[k].energy);
    // The fields bring their own leading comma, so they can be set straight after the plain row,
    // and the first two columns may not differ by a byte.
    EXPECT_EQ(wideLines[k + 1], plainLines[k + 1] + ConvergedCsvFields(v));
    const std::string_view row(wideLines[k + 1]);
    // c2 is the second comma and c3 the third; the text between them is the converged column.
    const size_t c2 = row.find(',', row.find(',') + 1), c3 = row.find(',', c2 + 1);
    EXPECT_EQ(ParseDouble(std::string(row.substr(c2 + 1, c3 - c2 - 1))), v.K);
  }
  const RunResult bare = Calc({"--format", "csv", "--converged", "--header", "none", "--N", "2"});
  EXPECT_EQ(Lines(bare.out).size(), 2u);
  EXPECT_EQ(bare.out.find("converged"), std::string::npos);

  // JSON refuses the option as well, although its points carry the converged values without being
  // asked.
  for (const char* format : {"file", "screen", "table", "json"}) {
    const RunResult refused = Calc({"--format", format, "--converged"});
    EXPECT_EQ(refused.status, 2) << format;
    EXPECT_NE(refused.err.find("--converged goes only with --format csv"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
}

TEST(CalcDriftWarning, OneLineOnStandardErrorOnBothSidesOfTheThreshold) {
  // cause is a part of the warning expected at that number of steps.
  struct Case {
    std::string iterations;
    std::string cause;  // empty: no warning
  };
  // Both ends warn, for opposite reasons: too few steps leave the sums coarse, too many let float
  // rounding pile up. 100 and 1000 lie between and stay silent.
  const Case cases[] = {
      {"1000000", "float rounding"},  // the sums drift away past a thousand steps
      {"1000", ""},
      {"100", ""},
      {"3", "too few integration steps"},
  };
  for (const Case& c : cases) {
    for (const char* format : {"json", "file"}) {
      SCOPED_TRACE(c.iterations + " steps, " + format);
      const RunResult run =
          Calc({"--format", format, "--Ep0", "200", "--EpN", "1800", "--N", "3", "--iterations", c.iterations});
      ASSERT_EQ(run.status, 0) << run.err;
      if (c.cause.empty()) {
        EXPECT_EQ(run.err, "");
      } else {
        // One line for the whole sweep, although it has three points that could each give cause
        // for it.
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("zelvor-cli calc: warning: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("recommended number of steps: "), std::string::npos) << run.err;
      }
      // Standard output is what it would be without the assessment.
      if (std::string(format) == "file") {
        // These values repeat the words of the run above, and the number of steps is taken from
        // the same string, so both sides compute the same sweep.
        const EmissionParams p = Params(200, 1800, 3, 12, std::stoi(c.iterations));
        EXPECT_EQ(run.out, FileReportBytes(ComposeCalculationReport(p, RunSweep(p, SweepState{})->points).file));
      }
    }
  }
}

// Every point is judged whatever the format: this sweep drifts past the level
// at a few of its 20001 points only.
TEST(CalcDriftWarning, OneRuleForEveryFormat) {
  // Holds the first format's standard error; the formats after it must give the same text. A
  // format that judged fewer points than the others could miss the drift or name another number.
  std::optional<std::string> first;
  for (const char* format : {"json", "table", "csv", "file", "screen"}) {
    SCOPED_TRACE(format);
    const RunResult run =
        Calc({"--format", format, "--N", "20000", "--Ep0", "100", "--EpN", "100", "--iterations", "13000"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("recommended number of steps: "), std::string::npos) << run.err;
    if (!first) first = run.err;
    EXPECT_EQ(run.err, *first);
  }
}

// Ef inside [W, Eo]: the specified computation runs and says it means nothing.
TEST(CalcConvergedStatus, DivergentIntegralsAreNamedOnStandardErrorAndInEveryPoint) {
  // Only --W is given, and the other two numbers in the text are defaults. The same string is
  // expected after the command's name on standard error and bare in the JSON list.
  const std::string line =
      "warning: the integrals diverge: Ef 7.04 lies between W 5 and Eo 100; the coefficients are not meaningful";
  const RunResult json = Calc({"--W", "5", "--Ep0", "200", "--EpN", "1600", "--N", "2", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "zelvor-cli calc: " + line + "\n");
  // The text runs from the list's opening bracket to the start of the points, so it also shows
  // that this warning is the only one.
  EXPECT_NE(json.out.find("\"warnings\": [\"" + line + "\"], \"points\": ["), std::string::npos) << json.out;
  size_t at = json.out.find("\"points\"");
  for (int k = 0; k < 2; ++k) {
    at = json.out.find("{\"energy\"", at + 1);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(JsonValue(json.out, "converged_status", at), "\"pole-in-range\"");
    // JSON has no NaN, so the value is written as a string and the document stays valid.
    EXPECT_EQ(JsonValue(json.out, "converged", at), "\"nan\"");
  }
  const RunResult csv = Calc({"--W", "5", "--N", "2", "--format", "csv", "--converged"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "zelvor-cli calc: " + line + "\n");
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 3u);
  // In the CSV the same value is a bare word without quotes, and the status stands last.
  EXPECT_TRUE(rows[1].ends_with(",nan,nan,pole-in-range")) << rows[1];
  const RunResult table = Calc({"--W", "5", "--N", "2", "--format", "table"});
  EXPECT_EQ(table.status, 0);
  // The table has no column for a status, so standard error is the one place where its user learns
  // of this.
  EXPECT_EQ(table.err, "zelvor-cli calc: " + line + "\n");
}

// Eo below W: every output says no secondary crosses the barrier, and each
// point keeps its converged value with that status.
TEST(CalcConvergedStatus, RangeBelowTheBarrierIsNamedInEveryOutput) {
  // Eo is given as 10 while W keeps its default of 12.04, so the range of the sums is turned
  // round.
  const std::string line =
      "warning: no secondary electron crosses the barrier: Eo 10 lies below W 12.04, and the sums run from W down "
      "to Eo; the coefficients are not meaningful";
  const RunResult json = Calc({"--Eo", "10", "--Ep0", "200", "--EpN", "1600", "--N", "2", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "zelvor-cli calc: " + line + "\n");
  EXPECT_NE(json.out.find("\"warnings\": [\"" + line + "\"], \"points\": ["), std::string::npos) << json.out;
  const size_t at = json.out.find("{\"energy\"", json.out.find("\"points\""));
  EXPECT_EQ(JsonValue(json.out, "converged_status", at), "\"below-barrier\"");
  // Unlike the divergent case this one has a finite limit, and it is written as a number beside
  // its status. The literal pins that limit to 1e-9.
  EXPECT_NEAR(ParseDouble(JsonValue(json.out, "converged", at)), 3.137872903957778, 1e-9);
  const RunResult table = Calc({"--Eo", "10", "--N", "2", "--format", "table"});
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.err, "zelvor-cli calc: " + line + "\n");
}

// A pole 0.0046 eV beyond Eo: no number of steps helps, and none is named.
TEST(CalcDriftWarning, NoAdviceWhereNoNumberOfStepsHelps) {
  // The answer must be the same from a coarse sum to a fine one, as the cause lies in the
  // parameters and not in the number of steps.
  for (const char* iterations : {"30", "100", "50000"}) {
    SCOPED_TRACE(iterations);
    const RunResult run = Calc({"--N", "1", "--Ep0", "394.106323", "--Eo", "17.7081833", "--Ef", "17.7128239", "--W",
                                "14.1257944", "--phase", "54.9933395", "--iterations", iterations, "--format", "table"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // The distance is 17.7128239 - 17.7081833 = 0.0046406, given as 0.0046, and the two energies
    // appear with eight significant digits.
    EXPECT_NE(run.err.find("; no number of steps helps: Ef 17.712824 lies only 0.0046 eV from Eo 17.708183"),
              std::string::npos)
        << run.err;
    // The usual advice must be absent in both its forms, as any number named here would mislead.
    EXPECT_EQ(run.err.find("recommended"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("thousand"), std::string::npos) << run.err;
  }
}

TEST(CalcDriftWarning, LongSweepsAreAssessedToo) {
  for (const char* iterations : {"3", "100"}) {
    SCOPED_TRACE(iterations);
    // The length of the sweep may not switch the check off: with 30000 points the warning still
    // comes at 3 steps and stays away at 100.
    const RunResult run = Calc({"--N", "30000", "--EpN", "3000", "--iterations", iterations, "--format", "table"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::string(iterations) == "3")
      EXPECT_NE(run.err.find("warning: the coefficients deviate"), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err, "");
  }
}

// Every format is made and written in pieces: across the pieces' seams the
// bytes are those of the whole text composed at once, to standard output and
// to a file alike.
TEST(CalcStreaming, LongSweepsGiveTheComposedBytes) {
  TempDir dir;
  // p and the words below must describe the same sweep; the expected texts are composed from p.
  const EmissionParams p = Params(100, 3000, 150001);
  const std::vector<std::string> sweep = {"--EpN", "3000", "--N", "150001"};
  const std::vector<ResultPoint> points = RunSweep(p, SweepState{})->points;
  const ReportTexts report = ComposeCalculationReport(p, points);
  // The table is put together by hand: the count on a line of its own, then one pair per line.
  std::string table = std::to_string(points.size()) + "\n";
  for (const ResultPoint& pt : points) {
    char buf[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // float. Two such numbers and a blank fit well within 64 characters.
    char* end = std::to_chars(buf, buf + sizeof buf, pt.energy).ptr;
    *end++ = ' ';
    end = std::to_chars(end, buf + sizeof buf, pt.coeff).ptr;
    table.append(buf, end) += '\n';
  }
  const std::string csv = PointsCsv(points);
  // JSON is left out here and checked after the loop by its count, its end and its last point.
  const std::pair<const char*, std::string> expected[] = {
      {"file", FileReportBytes(report.file)},
      {"screen", report.screen},
      {"csv", csv},
      {"table", table},
  };
  for (const auto& [format, bytes] : expected) {
    SCOPED_TRACE(format);
    // A text shorter than this might be written in a single piece, and the seams would go untested
    // without anyone noticing.
    ASSERT_GT(bytes.size(), size_t{2} << 20);  // several pieces
    std::vector<std::string> args = sweep;
    args.insert(args.end(), {"--format", format});
    const RunResult shown = Calc(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    // On failure EXPECT_TRUE prints just the message, where EXPECT_EQ would print two texts of
    // several megabytes.
    EXPECT_TRUE(shown.out == bytes) << "standard output differs from the composed text";
    // The same words with a path added, so the file is compared with the very bytes that standard
    // output had to give.
    args.insert(args.end(), {"--output", dir.In("out")});
    const RunResult saved = Calc(args);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    EXPECT_TRUE(dir.Read("out") == bytes) << "the file differs from the composed text";
  }
  // JSON: every point once, in order, and the text closed.
  std::vector<std::string> args = sweep;
  args.insert(args.end(), {"--format", "json", "--threads", "3"});
  const RunResult json = Calc(args);
  ASSERT_EQ(json.status, 0) << json.err;
  size_t count = 0, at = 0;
  // Each point opens with this text, so counting it counts the points; one lost or doubled at a
  // seam changes the number.
  for (at = json.out.find("{\"energy\": "); at != std::string::npos; at = json.out.find("{\"energy\": ", at + 1))
    ++count;
  EXPECT_EQ(count, points.size());
  // The end closes the last point, the list and the document, which shows that the text was
  // finished and not cut off.
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}]}\n");
  const size_t last = json.out.rfind("{\"energy\": ");
  EXPECT_EQ(static_cast<float>(ParseDouble(JsonValue(json.out, "energy", last - 1))), points.back().energy);
  EXPECT_EQ(static_cast<float>(ParseDouble(JsonValue(json.out, "coefficient", last))), points.back().coeff);
}

TEST(CalcStreaming, AWriteThatFailsPartwayKeepsTheOldFile) {
  TempDir dir;
  const std::string old = "the old report\r";
  const std::string path = dir.Write("report.txt", old);
  RunOptions limited;
  // The limit of 1 MiB lets the writing start and then stops it, so the failure comes after part
  // of the report has been written.
  limited.fileSizeLimit = 1 << 20;  // the new text is about 9 MB
  const RunResult run = Calc({"--N", "150000", "--output", path}, limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("report.txt"), std::string::npos) << run.err;
  // The old bytes must still be there, so the new text may not take the place of the report until
  // it has been written whole.
  EXPECT_EQ(ReadAll(path), old);
  // The folder must hold the report alone, with no partly written file left beside it.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});

  RunOptions toFull;
  toFull.stdoutPath = "/dev/full";
  const RunResult full = Calc({"--N", "150000"}, toFull);
  EXPECT_EQ(full.status, 1);
  // Although the text is written in many pieces, the failure is told once.
  EXPECT_EQ(Lines(full.err).size(), 1u) << full.err;
  EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

}  // namespace
}  // namespace zelvor
