/*
 * Registers the options that pick a curve file's columns, and supplies two helpers for commands
 * that work on curves. While the command line is parsed, the takers check each text and store it
 * in options_, which the command then passes to the reader. They capture `this`, so a CurveInput
 * must neither move nor die before parsing ends.
 */
#include "cli/CurveInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "text/FieldText.h"

namespace zelvor::cli {

namespace {

// The result is at least 1; 0, a negative number or text that is no integer throws ValueRefused
// under the option's name.
int PositiveInt(const std::string& name, const std::string& text) {
  const std::optional<int32_t> k = ReadIntField(text);
  if (!k || *k < 1) throw ValueRefused{name + ": Please enter a positive integer."};
  return *k;
}

}  // namespace

CurveInput::CurveInput(CommandLine& line, const std::string& group, bool sigma) {
  column_ = line.AddValue("--column", "K", "the K-th yield column of the file, 1 the first (1)",
                          [this](const std::string& v) { options_.column = PositiveInt("--column", v); })
                ->group(group);
  angle_ = line.AddValue("--angle", "A",
                         "the yield column at incidence angle A, whole degrees from 0 to 90, of a\n"
                         "file whose first line lists the angles (0)",
                         [this](const std::string& v) {
                           const std::optional<int32_t> a = ReadIntField(v);
                           if (!a || *a < 0 || *a > 90)
                             throw ValueRefused{"--angle: Please enter whole degrees from 0 to 90."};
                           options_.angle = *a;
                         })
               ->group(group);
  if (sigma)
    sigma_ = line.AddValue("--sigma-column", "K",
                           "weigh each point by 1/sigma, sigma read from the K-th column after the\n"
                           "energy, numbered like --column (unweighted)",
                           [this](const std::string& v) { options_.sigmaColumn = PositiveInt("--sigma-column", v); })
                 ->group(group);
}

bool CurveInput::Given() const {
  // sigma_ stays null when the object was built without `sigma`, hence the test before its count.
  return column_->count() > 0 || angle_->count() > 0 || (sigma_ && sigma_->count() > 0);
}

std::string CurveInput::Conflict() const {
  // Depends on both options, so it is meaningful only after parsing. It merely returns the text;
  // refusing is up to the caller.
  if (column_->count() > 0 && angle_->count() > 0) return "--column and --angle both choose the column; give one";
  return {};
}

int ReportCurveError(const CommandLine& line, const curves::CurveError& error) {
  std::string where = ShownName(error.name());
  // A line number appears only when the error has a positive one, as in "data.txt:12: ...".
  if (error.line() > 0) where += ":" + std::to_string(error.line());
  line.Say(where + ": " + error.detail());
  return error.kind() == curves::CurveError::Kind::Format ? kBadUsage : kFileFailure;
}

std::optional<curves::Characteristics> SweepCharacteristics(const EmissionParams& p,
                                                            std::span<const ResultPoint> points, unsigned threads) {
  std::vector<float> energy, coeff;
  energy.reserve(points.size());
  coeff.reserve(points.size());
  float lo = 0, hi = 0;
  bool any = false;
  for (const ResultPoint& pt : points) {
    energy.push_back(pt.energy);
    coeff.push_back(pt.coeff);
    // Points with a non-finite energy stay in both arrays but do not touch the range: energies
    // 500, NaN, 100 give lo = 100 and hi = 500 with three entries each. Taking min and max also
    // covers a sweep that runs downwards.
    if (!std::isfinite(pt.energy)) continue;
    lo = any ? std::min(lo, pt.energy) : pt.energy;
    hi = any ? std::max(hi, pt.energy) : pt.energy;
    any = true;
  }
  // Reached for an empty sweep as well as for one without a finite energy; there is no range to
  // search.
  if (!any) return std::nullopt;
  return curves::ModelCharacteristics(p, lo, hi, energy, coeff, threads);
}

}  // namespace zelvor::cli
