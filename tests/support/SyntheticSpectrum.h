#pragma once
// Spectra made from the models' own formulas with Gaussian noise of a fixed
// seed: the same points on every platform (mt19937's output is fixed by the
// standard, and the Box-Muller step below is ours).
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "curves/Spectrum.h"
#include "models/Spectrum.h"

namespace zelvor::testing_support {

struct SyntheticSpectrum {
  models::SpectrumModel model = models::SpectrumModel::ChungEverhart;
  double amplitude = 1000, parameter = 4.65;
  double from = 0.25, to = 40, step = 0.25;  // eV
  double noise = 0.02;                      // standard deviation, a share of the amplitude
  uint32_t seed = 33;
};

inline curves::MeasuredSpectrum MakeSpectrum(const SyntheticSpectrum& s) {
  std::mt19937 random(s.seed);
  const auto uniform = [&random] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
  curves::MeasuredSpectrum out;
  const int n = static_cast<int>(std::lround((s.to - s.from) / s.step)) + 1;
  for (int i = 0; i < n; ++i) {
    const double E = s.from + i * s.step;
    const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * std::numbers::pi * uniform());
    out.energy.push_back(E);
    out.intensity.push_back(models::SpectrumValue(s.model, s.amplitude, s.parameter, E) + s.noise * s.amplitude * g);
    out.line.push_back(i + 1);
  }
  return out;
}

// As a file the reader takes: a comment, a header, semicolons.
inline std::string SpectrumText(const curves::MeasuredSpectrum& s) {
  std::string text = "# synthetic spectrum\nenergy;counts\n";
  char buf[64];
  for (size_t i = 0; i < s.energy.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.17g;%.17g\n", s.energy[i], s.intensity[i]);
    text += buf;
  }
  return text;
}

}  // namespace zelvor::testing_support
