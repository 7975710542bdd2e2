// One input: the text of a measured-curve file, read with a few choices of
// column. Whatever the bytes, the reader either gives a curve that keeps its
// promises or throws its own error naming the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "curves/Characteristics.h"
#include "curves/MeasuredCurve.h"

namespace {

// Aborts instead of throwing, so the CurveError handler below cannot swallow a broken promise and
// the fuzzer records a crash.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Check(const zelvor::curves::MeasuredCurve& m, bool withSigma) {
  const size_t n = m.energy.size();
  if (n == 0) Broken("a curve without points");
  // Without a sigma column the sigma vector must be empty, not filled with zeros.
  if (m.yield.size() != n || m.line.size() != n || m.sigma.size() != (withSigma ? n : 0))
    Broken("columns of different lengths");
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(m.energy[i]) || m.energy[i] < 0) Broken("an energy not finite and >= 0");
    if (!std::isfinite(m.yield[i])) Broken("a yield not finite");
    if (withSigma && !(m.sigma[i] > 0 && std::isfinite(m.sigma[i]))) Broken("a sigma not finite and > 0");
    if (m.line[i] < 1) Broken("a line number below 1");
    // Strict order also rules out duplicate energies: 10, 10 fails just as 10, 5 does.
    if (i > 0 && !(m.energy[i - 1] < m.energy[i])) Broken("energies not strictly rising");
  }
  // E1 and E2 may be absent, but where present they must lie on their own side of Epmax; equality
  // is allowed.
  const auto c = zelvor::curves::SampledCharacteristics(m.energy, m.yield);
  if (!c) Broken("no characteristic points for a curve with points");
  if (c->E1 && !(*c->E1 <= c->Epmax)) Broken("E1 above Epmax");
  if (c->E2 && !(*c->E2 >= c->Epmax)) Broken("E2 below Epmax");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input may come with a null pointer, so the view then points at a real empty string.
  const std::string_view text(size != 0 ? reinterpret_cast<const char*>(data) : "", size);
  const zelvor::curves::CurveReadOptions choices[] = {{}, {1, 20, std::nullopt}, {2, std::nullopt, 3}};
  for (const auto& options : choices) {
    try {
      Check(zelvor::curves::ParseCurve(text, "fuzz.csv", options), options.sigmaColumn.has_value());
    } catch (const zelvor::curves::CurveError& e) {
      // The length 8 is that of "fuzz.csv", the name given to ParseCurve, which must open the
      // message. Exceptions of other types are not caught here and so end the run as a failure.
      if (std::string_view(e.what()).substr(0, 8) != "fuzz.csv")
        Broken("an error that does not name the input");
    }
  }
  return 0;
}
