#pragma once
// Converged coefficients known exactly, where the double computation once
// lost them: huge phases, a pole next to the range, a range below the
// barrier. The exactness tests check against them; the converged benchmarks
// time the same parameter sets.
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/Params.h"

namespace zelvor::testing_support {

struct ExactCase {
  const char* name;
  float W, Eo, Ef, phase, Ep;
  double K;  // exact, rounded to double
};

// Written by tests/model/exact_values.py: the closed form in 60-digit
// decimals, each term integral a Gauss-Legendre rule in t = ln|E - Ef| taken
// until it agrees with the rule of twice the panels to 1e-30, the phase's
// angle (with the algorithm's pi, the double nearest 3.1415926) reduced by a
// 120-digit pi.
inline constexpr ExactCase kExact[] = {
    {"defaults", 12.04f, 100.0f, 7.04f, 12.0f, 100.0f,
     -0.11716128633160222},
    {"defaults at 1000 eV", 12.04f, 100.0f, 7.04f, 12.0f, 1000.0f,
     0.8168787697247515},
    {"phase near 180", 11.0f, 120.0f, 6.5f, 179.99f, 2500.0f,
     1032211.2909792181},
    {"phase near 360", 19.08224f, 155.8476f, 2.8114712f, 359.9999f, 48390.676f,
     94428529.24099976},
    {"phase 1.7e15", 12.04f, 100.0f, 7.04f, 1.7e+15f, 100.0f,
     -0.05535797031115893},
    {"phase 1e16", 12.04f, 100.0f, 7.04f, 1e+16f, 1000.0f,
     0.03984080394394926},
    {"phase 8.841997e17", 12.04f, 100.0f, 7.04f, 8.841997e+17f, 100.0f,
     -0.18265251974723345},
    {"phase 1e19", 12.04f, 100.0f, 7.04f, 1e+19f, 1000.0f,
     0.036699412079280506},
    {"phase 3e38", 12.04f, 100.0f, 7.04f, 3e+38f, 1000.0f,
     0.03613290167685144},
    {"pole 1e-2 below W", 7.05f, 100.0f, 7.04f, 12.0f, 100.0f,
     5.87772236841078},
    {"pole 1e-4 below W", 7.0401f, 100.0f, 7.04f, 12.0f, 100.0f,
     6.092540578543062},
    {"pole 1e-6 below W", 7.040001f, 100.0f, 7.04f, 12.0f, 1000.0f,
     5.715989432861058},
    {"pole one float below W", 7.0400005f, 100.0f, 7.04f, 12.0f, 100.0f,
     19.268171409326452},
    {"pole 0.0046 above Eo", 14.125794f, 17.708183f, 17.712824f, 54.99334f, 394.10632f,
     -81.46431661289148},
    {"pole 1.1 meV below W, long sweep", 8.234352f, 85.84694f, 8.233236f, 45.859287f, 130.18927f,
     0.3895170877488645},
    {"Eo below W", 12.04f, 10.0f, 7.04f, 12.0f, 200.0f,
     3.137872903957778},
    {"Eo below W at 1000 eV", 12.04f, 10.0f, 7.04f, 12.0f, 1000.0f,
     2.821977745586426},
};

// The row of that name; a misspelt name throws rather than time or check nothing.
inline const ExactCase& ExactRow(std::string_view name) {
  for (const ExactCase& c : kExact)
    if (name == c.name) return c;
  throw std::invalid_argument("no exact row named " + std::string(name));
}

// The row's parameters with the defaults elsewhere, one point at its energy.
inline EmissionParams ExactParams(const ExactCase& c) {
  EmissionParams p;
  p.m_W = c.W;
  p.m_Eo = c.Eo;
  p.m_Ef = c.Ef;
  p.m_phase = c.phase;
  p.m_Ep0 = c.Ep;
  p.m_N = 1;
  return p;
}

// The sweep whose step advice once left it at 0.39%: the row 1.1 meV from the
// pole, from its energy to 3616.0933 eV in 30000 points at 11 steps.
inline constexpr const char* kLongSweepRow = "pole 1.1 meV below W, long sweep";
inline EmissionParams LongSweepNearPole() {
  EmissionParams p = ExactParams(ExactRow(kLongSweepRow));
  p.m_EpN = 3616.0933f;
  p.m_N = 30000;
  p.m_iterations = 11;
  return p;
}

}  // namespace zelvor::testing_support
