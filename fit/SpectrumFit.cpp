// The emission spectrum models on the fit engine (see SpectrumFit.h).
#include "fit/SpectrumFit.h"

#include <algorithm>
#include <cmath>

#include "fit/FitText.h"

namespace zelvor::fit {
namespace {

// The amplitude may rise to this multiple of the largest intensity: a peak
// far above every point is no fit of them.
constexpr double kAmplitudeReach = 10.0;

[[noreturn]] void Refuse(const std::string& what) { throw SpectrumFitError(what); }

// Parallel arrays, one entry per point used. `sigma` is the exception: it is either as long as the
// others or empty, and empty means an unweighted fit.
struct Points {
  std::vector<double> energy, intensity, sigma;
};

// Both ends are inclusive and an absent end leaves that side open. Order is kept as given.
// Uncertainties are checked only after the range test, so a bad one outside the range does not
// stop the fit.
Points Select(const curves::MeasuredSpectrum& s, const SpectrumFitRequest& r) {
  Points p;
  const bool sigma = r.useSigma && !s.sigma.empty();
  for (size_t i = 0; i < s.energy.size(); ++i) {
    const double e = s.energy[i];
    if ((r.from && e < *r.from) || (r.to && e > *r.to)) continue;
    p.energy.push_back(e);
    p.intensity.push_back(s.intensity[i]);
    if (sigma) {
      // Written as !(x > 0) so that NaN is refused along with zero and negative values; infinity
      // needs the second test.
      if (!(s.sigma[i] > 0) || !std::isfinite(s.sigma[i]))
        Refuse("the uncertainty " + ShortestText(s.sigma[i]) + " at " + ShortestText(e) + " eV is not a positive number");
      p.sigma.push_back(s.sigma[i]);
    }
  }
  return p;
}

// Gives nothing when the engine found no interval for parameter k. The factor must be positive, or
// lo and hi would change places: 2 to 3 scaled by 1.5 becomes 3 to 4.5. The other fields of the
// interval are copied unchanged.
std::optional<Interval> Scaled(const EngineResult& e, size_t k, double c) {
  if (k >= e.interval.size() || !e.interval[k].found) return std::nullopt;
  Interval in = e.interval[k];
  in.lo *= c;
  in.hi *= c;
  return in;
}

SpectrumFitResult FitOne(models::SpectrumModel m, const Points& pts, double largest, double dataPeak,
                         const SpectrumFitRequest& r, bool& cancelled) {
  const std::string shape(models::SpectrumParameterName(m));
  EngineProblem problem;
  // The peak is a fixed factor times the parameter, so dividing the data's peak energy by that
  // factor inverts it. The clamp keeps the start within the bounds: a quotient of 350 starts at
  // 200.
  const double start = std::clamp(dataPeak / models::SpectrumPeakFactor(m), kSpectrumParameterLo, kSpectrumParameterHi);
  problem.params = {{"amplitude", 0.0, kAmplitudeReach * largest, largest}, {shape, kSpectrumParameterLo, kSpectrumParameterHi, start}};
  const size_t n = pts.energy.size();
  problem.residuals = n;
  problem.sigma = pts.sigma;
  // The points are held by reference, which is enough because Solve runs before this function
  // returns. Residuals are model minus data, not divided by sigma here.
  problem.residual = [&pts, m, n](const double* x, double* res) {
    for (size_t i = 0; i < n; ++i) {
      res[i] = models::SpectrumValue(m, x[0], x[1], pts.energy[i]) - pts.intensity[i];
      if (!std::isfinite(res[i])) return false;
    }
    return true;
  };
  // J is stored row by row with two columns in the order of `params`, so point 3 fills J[6] for
  // the amplitude and J[7] for the shape.
  problem.jacobian = [&pts, m, n](const double* x, double* res, double* J) {
    for (size_t i = 0; i < n; ++i) {
      res[i] = models::SpectrumValue(m, x[0], x[1], pts.energy[i], &J[2 * i], &J[2 * i + 1]) - pts.intensity[i];
      if (!std::isfinite(res[i]) || !std::isfinite(J[2 * i + 1])) return false;
    }
    return true;
  };
  std::optional<EngineResult> solved;
  try {
    // The engine's invalid_argument is rethrown as SpectrumFitError, so callers meet a bad request
    // as one type.
    solved = Solve(problem, r.engine);
  } catch (const std::invalid_argument& e) {
    Refuse(e.what());
  }
  SpectrumFitResult out;
  // No result means the run was cancelled. The default result returned then holds no fit, and the
  // caller must test the flag before using it.
  if (!solved) {
    cancelled = true;
    return out;
  }
  out.model = m;
  out.engine = std::move(*solved);
  out.names = {"amplitude", shape};
  out.amplitude = out.engine.x[0];
  out.parameter = out.engine.x[1];
  out.peak = models::SpectrumPeakFactor(m) * out.parameter;
  out.mean = models::SpectrumMeanFactor(m) * out.parameter;
  // Both are c * p, so the parameter's profile interval is theirs, scaled.
  out.peakInterval = Scaled(out.engine, 1, models::SpectrumPeakFactor(m));
  out.meanInterval = Scaled(out.engine, 1, models::SpectrumMeanFactor(m));
  out.meanInRange = models::SpectrumMeanOver(m, out.parameter, pts.energy.front(), pts.energy.back());

  const EngineResult& e = out.engine;
  if (!e.converged) out.warnings.push_back({WarningKind::SpectrumNotConverged});
  for (size_t k = 0; k < out.names.size(); ++k) {
    if (std::find(e.atBound.begin(), e.atBound.end(), out.names[k]) != e.atBound.end())
      out.warnings.push_back(
          {WarningKind::SpectrumAtBound, {out.names[k]}, {e.x[k], problem.params[k].lo, problem.params[k].hi}});
    if (k < e.interval.size() && !e.interval[k].found) out.warnings.push_back({WarningKind::SpectrumNoInterval, {out.names[k]}});
  }
  // A parameter on its bound is left out of the covariance and has its own warning above, so this
  // one is kept for the cases that warning does not explain.
  if (e.covariance.empty() && e.atBound.empty()) out.warnings.push_back({WarningKind::SpectrumNoCovariance});
  // The matrix is 2 by 2, so element 1 is the amplitude-shape correlation. It is NaN when one of
  // them sits on a bound, and the comparison is then false.
  if (e.correlation.size() == 4 && std::abs(e.correlation[1]) > kDegenerateCorrelation)
    out.warnings.push_back({WarningKind::SpectrumCorrelated, {out.names[0], shape}, {e.correlation[1]}});
  if (out.peak < pts.energy.front() || out.peak > pts.energy.back())
    out.warnings.push_back({WarningKind::PeakOutside, {}, {out.peak, pts.energy.front(), pts.energy.back()}});
  return out;
}

}  // namespace

// Every model has two parameters, so one blank two-parameter problem gives the steps per fit: 3
// models at 40 steps make 120. An empty list must count the same models that FitSpectrum would
// run.
int SpectrumProgressSteps(const SpectrumFitRequest& r) {
  EngineProblem two;
  two.params.resize(2);
  const size_t models = r.models.empty() ? std::size(models::kSpectrumModels) : r.models.size();
  return static_cast<int>(models) * EngineProgressSteps(two, r.engine);
}

std::optional<SpectrumFits> FitSpectrum(const curves::MeasuredSpectrum& spectrum, const SpectrumFitRequest& r) {
  if ((r.from && !std::isfinite(*r.from)) || (r.to && !std::isfinite(*r.to)))
    Refuse("the ends of the energy range must be finite numbers");
  if (r.from && r.to && !(*r.from <= *r.to))
    Refuse("empty energy range: from " + ShortestText(*r.from) + " is above to " + ShortestText(*r.to));
  const Points pts = Select(spectrum, r);
  constexpr size_t kParams = 2;
  // Three points are the least accepted, leaving one degree of freedom for the variance estimated
  // without sigmas. Passing this also guarantees that front, back and the maximum below exist.
  if (pts.energy.size() <= kParams)
    Refuse(std::to_string(pts.energy.size()) + (pts.energy.size() == 1 ? " point" : " points") +
           " in range, not more than the 2 parameters fitted");
  SpectrumFits out;
  out.points = static_cast<int>(pts.energy.size());
  out.from = pts.energy.front();
  out.to = pts.energy.back();
  const auto top = std::max_element(pts.intensity.begin(), pts.intensity.end());
  // The largest intensity sets the amplitude's start and upper bound, so at zero the box would
  // have no width.
  if (!(*top > 0)) Refuse("no positive intensity in the energy range");
  out.dataPeak = pts.energy[static_cast<size_t>(top - pts.intensity.begin())];
  out.dataMean = models::SampledMeanEnergy(pts.energy, pts.intensity);
  // Negative intensities are only reported; the points stay in the fit.
  const auto negative = std::count_if(pts.intensity.begin(), pts.intensity.end(), [](double v) { return v < 0; });
  if (negative > 0)
    out.warnings.push_back({WarningKind::NegativeIntensity, {}, {static_cast<double>(negative)}});

  std::vector<models::SpectrumModel> list = r.models;
  if (list.empty()) list.assign(std::begin(models::kSpectrumModels), std::end(models::kSpectrumModels));
  for (models::SpectrumModel m : list) {
    bool cancelled = false;
    SpectrumFitResult f = FitOne(m, pts, *top, out.dataPeak, r, cancelled);
    // Cancelling during one model also discards the fits already finished.
    if (cancelled) return std::nullopt;
    out.fits.push_back(std::move(f));
  }
  // AIC values can be compared because every model is fitted to the same points and sigmas. The
  // strict test keeps the earlier model on a tie: 12, 9, 9 gives index 1.
  for (size_t k = 1; k < out.fits.size(); ++k)
    if (out.fits[k].engine.aic < out.fits[out.best].engine.aic) out.best = k;
  return out;
}

}  // namespace zelvor::fit
