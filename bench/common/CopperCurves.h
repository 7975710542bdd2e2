// The copper curves the fit and compare benchmarks run on, from
// ZELVOR_SHARED_DIR (environment, else the build's setting).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "curves/MeasuredCurve.h"

namespace zelvor::bench {

inline std::filesystem::path CopperDir() {
  const char* env = std::getenv("ZELVOR_SHARED_DIR");
  return std::filesystem::path(env != nullptr ? env : ZELVOR_SHARED_DIR) / "testdata" / "sey";
}

// The eroded copper curve every single-curve benchmark fits.
inline std::string CopperPath() { return (CopperDir() / "cu_1_eroded.csv").string(); }

// That curve at normal incidence; without it the benchmark is skipped.
template <class State>
std::optional<curves::MeasuredCurve> CopperAtNormalIncidence(State& state) {
  const std::string path = CopperPath();
  if (!std::filesystem::exists(path)) {
    const std::string message = "no " + path;
    state.SkipWithError(message.c_str());
    return std::nullopt;
  }
  curves::CurveReadOptions read;
  read.angle = 0;
  return curves::ReadCurveFile(path, read);
}

// The five copper curves, or none when one of them is missing.
inline std::vector<curves::MeasuredCurve> CopperCurves() {
  std::vector<curves::MeasuredCurve> out;
  for (const char* name : {"cu_1_eroded", "cu_1_heated", "cu_2_as-received", "cu_2_eroded", "cu_2_heated"}) {
    const std::filesystem::path p = CopperDir() / (std::string(name) + ".csv");
    if (!std::filesystem::exists(p)) return {};
    out.push_back(curves::ReadCurveFile(p.string()));
  }
  return out;
}

}  // namespace zelvor::bench
