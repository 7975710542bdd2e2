#pragma once
// The parameter record of the main form, with the form's defaults.
#include <cstdint>
#include <string>

namespace zelvor {

struct EmissionParams {
  float m_Ep0 = 100.0f;         // initial primary energy
  float m_EpN = 2000.0f;        // final primary energy (the step is |EpN / N|)
  int32_t m_N = 20;             // number of energies in the sweep
  float m_Eo = 100.0f;          // maximum secondary energy
  float m_Ef = 7.04f;           // Fermi energy, 7.03999996185302734375 as a float
  float m_W = 12.04f;           // barrier height, 12.03999996185302734375 as a float
  float m_phase = 12.0f;        // phase of the scattered wave, degrees
  int32_t m_iterations = 100;   // integration steps (one node more)
  std::string m_material;       // CP1251 bytes, printed only
};

struct ResultPoint {
  float energy;
  float coeff;
};

}  // namespace zelvor
