#pragma once
// Parameter sets the fit tests start from and aim at.
#include "model/Params.h"

namespace zelvor::testing_support {

// Parameters a curve over 150..1500 eV pins down well.
inline EmissionParams FitTruth() {
  EmissionParams p;
  p.m_W = 13.5f;
  p.m_Ef = 8.25f;
  p.m_phase = 9.0f;
  p.m_Eo = 70.0f;
  p.m_iterations = 60;
  return p;
}

// The form's defaults at the truth's number of steps.
inline EmissionParams FitStart() {
  EmissionParams p;
  p.m_iterations = FitTruth().m_iterations;
  return p;
}

}  // namespace zelvor::testing_support
