// The curves handed to simulation codes: the MAT-file's layout as libmatio
// reads it, its size to the byte, a write that cannot complete, and the
// yields that are refused before anything is written.
#include <gtest/gtest.h>
#include <matio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "models/Export.h"
#include "models/ExportDomain.h"
#include "models/NamedCurve.h"
#include "tests/support/TempDir.h"

namespace zelvor::models {
namespace {

using testing_support::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies one variable out of the open file after checking that it is a real two-dimensional double
// array with the expected rows. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value. A missing variable gives an empty vector, so callers must check the size
// before they index.
std::vector<double> MatVector(mat_t* mat, const char* name, size_t rows = 1) {
  matvar_t* v = Mat_VarRead(mat, name);
  EXPECT_NE(v, nullptr) << name;
  if (v == nullptr) return {};
  EXPECT_EQ(v->class_type, MAT_C_DOUBLE) << name;
  EXPECT_EQ(v->rank, 2) << name;
  EXPECT_EQ(v->dims[0], rows) << name;
  EXPECT_FALSE(v->isComplex) << name;
  const double* d = static_cast<const double*>(v->data);
  // The length comes from the byte count, and the copy has to be made before Mat_VarFree releases
  // the data.
  std::vector<double> out(d, d + v->nbytes / sizeof(double));
  Mat_VarFree(v);
  return out;
}

// A curve with a true and an elastic part that the file keeps apart.
void TwoParts(const double* E, YieldValue* y, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    // At E = 100 the elastic part is 0.06 and the true part about 0.754. The sine keeps its factor
    // between 1.00 and 1.02, so the yield is never negative on the grids used here and the domain
    // check lets it pass.
    const double elastic = 0.05 + 1e-4 * E[k];
    y[k] = {1.5 * E[k] / (E[k] + 100) * (1.01 + 0.01 * std::sin(E[k])) + elastic, elastic};
  }
}

TEST(MatFile, LibmatioReadsEveryVariableToTheBit) {
  TempDir dir;
  const std::string path = dir.In("sey.mat");
  // A step of 0.25 is exact in binary. With both ends counted this is 2801 points.
  const EnergyGrid grid{0, 700, 0.25};
  ASSERT_TRUE(ExportCurve(ExportFormat::Pyecloud, grid, TwoParts, path).ok());
  const size_t n = CheckGrid(grid).points;
  // 128 header bytes; per variable a tag, flags, dimensions, its padded name and its data
  // (a scalar with a 21- to 23-byte name: 56 + 24 + 8).
  const uint64_t size = 128 + (72 + 8 * n) + (64 + 8 * n) + (72 + 8 * n) + 4 * 88;
  // The names energy_eV and sey_elast have nine characters and are padded to 16 bytes, while
  // sey_true fills exactly 8; hence 72, 64 and 72 bytes ahead of the data. For 2801 points the sum
  // is 67912.
  EXPECT_EQ(std::filesystem::file_size(path), size);
  const std::string bytes = dir.Read("sey.mat");
  EXPECT_EQ(bytes.substr(0, 19), "MATLAB 5.0 MAT-file");
  // The explicit length is needed because the literal starts with a null byte, at which a plain C
  // string would end.
  EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01IM", 4));  // version 0x0100, little-endian

  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT5);
  const std::vector<double> E = MatVector(mat, "energy_eV"), t = MatVector(mat, "sey_true"),
                            e = MatVector(mat, "sey_elast");
  // These stop the test before the loop if a variable was missing or short, since the loop indexes
  // all three vectors up to n.
  ASSERT_EQ(E.size(), n);
  ASSERT_EQ(t.size(), n);
  ASSERT_EQ(e.size(), n);
  for (size_t k = 0; k < n; ++k) {
    YieldValue y;
    // Evaluating one energy at a time must give the same bits as the export did, because each
    // value depends on its own energy alone.
    TwoParts(&E[k], &y, 1);
    ASSERT_EQ(E[k], GridEnergy(grid, k)) << k;
    ASSERT_EQ(t[k], y.trueSecondary()) << k;
    ASSERT_EQ(e[k], y.elastic) << k;
  }
  // The expected lines are fitted to the arrays just read back, which the loop has shown to equal
  // the exported ones. The true and elastic parts each have their own line.
  const Extrapolation lt = TailLine(E.data(), t.data(), n), le = TailLine(E.data(), e.data(), n);
  EXPECT_EQ(MatVector(mat, "extrapolate_grad_true"), std::vector<double>{lt.grad});
  EXPECT_EQ(MatVector(mat, "extrapolate_const_true"), std::vector<double>{lt.constant});
  EXPECT_EQ(MatVector(mat, "extrapolate_grad_elast"), std::vector<double>{le.grad});
  EXPECT_EQ(MatVector(mat, "extrapolate_const_elast"), std::vector<double>{le.constant});
  Mat_Close(mat);
}

// A write that runs out of room (here the file size limit, which binds root
// too) fails with its cause and leaves the old file and nothing beside it.
TEST(MatFile, AWriteThatCannotCompleteKeepsTheOldFile) {
  for (const ExportFormat format : {ExportFormat::Pyecloud, ExportFormat::Vsim}) {
    SCOPED_TRACE(std::string(ExportFormatName(format)));
    TempDir dir;
    const std::string path = dir.Write("old.out", "old content");
    // The limit is lowered in a child process, so the test program itself can still write large
    // files afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // By default this signal kills the process. Once it is ignored, the write fails with EFBIG
      // instead, which is the error the export has to report.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      // The 100000 points need about 2.4 MB in the MAT-file alone, far above the 64 KiB limit.
      const WriteOutcome o = ExportCurve(format, {1, 100000, 1}, TwoParts, path);
      // The verdict travels as the exit status, since a failed expectation in the child would not
      // reach the parent. _exit also skips the exit handlers and buffered output inherited from
      // the parent.
      _exit(o.status == WriteStatus::CannotWrite && o.error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported as the file size limit";
    EXPECT_EQ(dir.Read("old.out"), "old content");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.out"});
  }
}

struct DomainCase {
  const char* name;
  // Marks zero energy as undefined, so that it is refused even with a finite yield such as 0.1.
  bool theory;
  std::vector<std::pair<double, double>> points;  // energy, yield
  const char* text;                              // empty: accepted
};

// Compares whole messages, so the wording counts as well as the ranges. Neighbouring bad points
// form one run, except that an undefined zero stands apart from the bad points after it. Three
// runs are named and the rest counted: with bad points at 1, 3, 5 and 7 to 8, the last run becomes
// "1 more range". Among good runs of equal length the first is offered, there 2 eV.
TEST(YieldDomain, NamesTheEnergiesThatFailAndTheRangeLeft) {
  const std::vector<DomainCase> cases = {
      {"all good", false, {{0, 0}, {1, 0.5}, {2, 1}}, ""},
      {"the theory at Ep = 0 alone", true, {{0, 0.1}, {1, 0.5}, {2, 1}},
       "the yield is not finite and non-negative at 0 eV (the theory is undefined at Ep = 0); 1 to 2 eV can be "
       "exported instead"},
      {"a reference model at 0 is its value", false, {{0, 0.1}, {1, 0.5}}, ""},
      {"not a number, then negative", true, {{0, kNaN}, {1, -3174120.5}, {2, -3.4}, {3, 0.1}, {4, 0.2}},
       "the yield is not finite and non-negative at 0 eV (the theory is undefined at Ep = 0) and 1 to 2 eV "
       "(negative, down to -3.17e+06); 3 to 4 eV can be exported instead"},
      {"the longest good run is offered", false, {{1, 1}, {2, kNaN}, {3, 1}, {4, 1}, {5, 1}, {6, -1}, {7, 1}},
       "the yield is not finite and non-negative at 2 eV (not a number) and 6 eV (negative, down to -1); 3 to 5 eV "
       "can be exported instead"},
      {"infinite and negative in one run", false, {{1, INFINITY}, {2, -2}, {3, 1}},
       "the yield is not finite and non-negative at 1 to 2 eV (not a number; negative, down to -2); 3 eV can be "
       "exported instead"},
      {"more runs than are named", false, {{1, -1}, {2, 1}, {3, -1}, {4, 1}, {5, -1}, {6, 1}, {7, -1}, {8, -1}},
       "the yield is not finite and non-negative at 1 eV (negative, down to -1), 3 eV (negative, down to -1), 5 eV "
       "(negative, down to -1) and 1 more range; 2 eV can be exported instead"},
      {"nothing left", false, {{1, -1}, {2, kNaN}},
       "the yield is not finite and non-negative at 1 to 2 eV (not a number; negative, down to -1); no energy of the "
       "grid has such a yield"},
  };
  for (const DomainCase& c : cases) {
    // The check gathers its runs from the points it is given, so every case starts with a fresh
    // one.
    YieldDomainCheck check(c.theory);
    for (const auto& [E, y] : c.points) check.Take(E, y);
    EXPECT_EQ(check.ok(), std::string(c.text).empty()) << c.name;
    if (!check.ok()) {
      EXPECT_EQ(YieldDomainText(check.Fault()), c.text) << c.name;
    }
  }
}

// Every tabulated format refuses such a curve whole: the old file stays,
// and a new one is never made.
TEST(YieldDomain, ARefusedCurveWritesNothing) {
  const CurveFunction dips = [](const double* E, YieldValue* y, size_t n) {
    // Both comparisons are strict, so on a grid of step 1 just 5001 and 5002 are negative. The
    // good run after them is longer than the 5000 points before, which is why 5003 to 200000 eV is
    // offered.
    for (size_t k = 0; k < n; ++k) y[k] = {E[k] > 5000 && E[k] < 5003 ? -0.5 : 1.0, 0.0};
  };
  for (const ExportFormat format : {ExportFormat::Vsim, ExportFormat::CstTable, ExportFormat::Eemilib,
                                    ExportFormat::Pyecloud}) {
    SCOPED_TRACE(std::string(ExportFormatName(format)));
    TempDir dir;
    const std::string old = dir.Write("old.out", "old content");
    YieldDomainFault fault;
    // Far past one written chunk, so the refusal comes after bytes were written.
    const WriteOutcome o = ExportCurve(format, {1, 200000, 1}, dips, old, "t", &fault);
    EXPECT_FALSE(o.ok());
    ASSERT_EQ(fault.runCount, 1u);
    EXPECT_EQ(o.reason, "the yield is not finite and non-negative at 5001 to 5002 eV (negative, down to -0.5); "
                        "5003 to 200000 eV can be exported instead");
    EXPECT_FALSE(ExportCurve(format, {1, 200000, 1}, dips, dir.In("new.out")).ok());
    EXPECT_EQ(dir.Read("old.out"), "old content");
    // The listing would also reveal new.out or a leftover partial file.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.out"});
  }
}

// The window's words for the same fault.
TEST(YieldDomain, TheWindowSaysItInRussian) {
  YieldDomainCheck check(true);
  for (const auto& [E, y] : std::vector<std::pair<double, double>>{{0, kNaN}, {1, -2.5}, {2, -1}, {3, 0.5}, {4, 1}})
    check.Take(E, y);
  // Zero is reported as undefined although its yield is not a number, and the run after it names
  // its lowest value, -2.5.
  EXPECT_EQ(YieldDomainTextRu(check.Fault()),
            "выход не конечен или отрицателен при 0 эВ (теория не определена при Ep = 0) и 1–2 эВ (отрицателен, до "
            "-2.5); 3–4 эВ можно экспортировать вместо этого");
}

TEST(YieldDomain, TheTheoryIsRefusedAtZeroEvenWhereItHasAValue) {
  NamedCurve theory, vaughan;
  ASSERT_EQ(MakeNamedCurve("converged", Backscatter::Constant, {{"eta", 0.2}}, theory), "");
  ASSERT_EQ(MakeNamedCurve("vaughan", Backscatter::None, {}, vaughan), "");
  TempDir dir;
  YieldDomainFault fault;
  EXPECT_FALSE(ExportCurve(ExportFormat::CstTable, {0, 100, 10}, theory, dir.In("t.txt"), {}, &fault).ok());
  ASSERT_FALSE(fault.runs.empty());
  EXPECT_TRUE(fault.runs[0].undefined);
  // The run ends at zero, so the refusal does not spread to the next grid point at 10 eV.
  EXPECT_EQ(fault.runs[0].to, 0);
  // The same grid passes for a reference model: the refusal comes from the theory and not from the
  // zero energy as such.
  EXPECT_TRUE(ExportCurve(ExportFormat::CstTable, {0, 100, 10}, vaughan, dir.In("v.txt")).ok());
}

TEST(YieldDomain, ExtrapolationBeyondTheFittedRange) {
  // The limits themselves belong to the fitted range, so a grid that just touches both is not
  // extrapolated.
  EXPECT_FALSE(ExtrapolationBeyond(250, 1000, 250, 1000));
  EXPECT_FALSE(ExtrapolationBeyond(300, 900, 250, 1000));
  const auto both = ExtrapolationBeyond(0, 2000, 250, 1000);
  ASSERT_TRUE(both);
  EXPECT_EQ(ExtrapolationText(*both),
            "extrapolated below 250 eV / above 1000 eV, beyond the range it was fitted on: there the curve is no "
            "prediction");
  const auto above = ExtrapolationBeyond(250, 1500.5, 250, 1000);
  ASSERT_TRUE(above);
  EXPECT_FALSE(above->below);
  // The result holds the fitted limit that was crossed, 1000, and not the requested end of 1500.5.
  EXPECT_EQ(above->above, 1000);
}

}  // namespace
}  // namespace zelvor::models
