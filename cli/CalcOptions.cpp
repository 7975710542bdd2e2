#include "cli/CalcOptions.h"

#include <string>

#include "model/Sweep.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor::cli {

namespace {

std::string Default(float value) { return " (" + ShowFloatField(value) + ")"; }
std::string Default(int32_t value) { return " (" + ShowIntField(value) + ")"; }

}  // namespace

CalcOptions::CalcOptions(CommandLine& line, EmissionParams& params) {
  const EmissionParams defaults;
  const auto mark = [this](CLI::Option* option) { options_.push_back(option->group("Calculation options")); };
  mark(line.AddFloatField("--Ep0", params.m_Ep0, "initial primary energy" + Default(defaults.m_Ep0)));
  mark(line.AddFloatField("--EpN", params.m_EpN,
                          "final primary energy; the step is |EpN / N|" + Default(defaults.m_EpN)));
  // The form takes any integer and says "Out of memory." when the array cannot be made;
  // here the limit is known before anything is computed, and said.
  mark(line.AddIntField("--N", params.m_N, 0, kMaxSweepPoints,
                        "number of energies, 0 to " + ShowIntField(kMaxSweepPoints) + Default(defaults.m_N)));
  mark(line.AddFloatField("--Eo", params.m_Eo,
                          "maximum energy of the secondary electrons" + Default(defaults.m_Eo)));
  mark(line.AddFloatField("--Ef", params.m_Ef, "Fermi energy" + Default(defaults.m_Ef)));
  mark(line.AddFloatField("--W", params.m_W, "height of the potential barrier" + Default(defaults.m_W)));
  mark(line.AddFloatField("--phase", params.m_phase,
                          "phase of the scattered wave, degrees" + Default(defaults.m_phase)));
  mark(line.AddIterations(params.m_iterations,
                          "integration steps, at most " + ShowIntField(kMaxIterations) + Default(defaults.m_iterations)));
  // Typed as UTF-8, kept as the form keeps its text.
  mark(line.AddValue("--material", "TEXT", "material designation, printed in the report (empty)",
                     [&params](const std::string& text) { params.m_material = Utf8ToCp1251(text); }));
}

bool CalcOptions::Given() const {
  for (const CLI::Option* option : options_)
    if (option->count() > 0) return true;
  return false;
}

}  // namespace zelvor::cli
