#include "cli/CalcOptions.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "model/FieldText.h"
#include "text/Cp1251.h"

namespace zelvor::cli {

namespace {

enum class Kind { Float, Int, Text };

struct CalcOption {
  std::string_view name;
  Kind kind;
  float EmissionParams::*floatMember;
  int32_t EmissionParams::*intMember;
  std::string EmissionParams::*textMember;
};

constexpr CalcOption kOptions[] = {
    {"--Ep0", Kind::Float, &EmissionParams::m_Ep0, nullptr, nullptr},
    {"--EpN", Kind::Float, &EmissionParams::m_EpN, nullptr, nullptr},
    {"--N", Kind::Int, nullptr, &EmissionParams::m_N, nullptr},
    {"--Eo", Kind::Float, &EmissionParams::m_Eo, nullptr, nullptr},
    {"--Ef", Kind::Float, &EmissionParams::m_Ef, nullptr, nullptr},
    {"--W", Kind::Float, &EmissionParams::m_W, nullptr, nullptr},
    {"--phase", Kind::Float, &EmissionParams::m_phase, nullptr, nullptr},
    {"--iterations", Kind::Int, nullptr, &EmissionParams::m_iterations, nullptr},
    {"--material", Kind::Text, nullptr, nullptr, &EmissionParams::m_material},
};

[[noreturn]] void Refuse(std::string_view name, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(message.size()), message.data());
  throw UsageError{2};
}

}  // namespace

bool TakeCalcOption(const Args& args, size_t& i, EmissionParams& params) {
  if (i >= args.size()) return false;
  const std::string_view word = args[i];
  const size_t eq = word.find('=');
  const std::string_view name = word.substr(0, eq);
  const CalcOption* option = nullptr;
  for (const CalcOption& o : kOptions)
    if (o.name == name) option = &o;
  if (!option) return false;

  std::string_view value;
  if (eq != std::string_view::npos) {
    value = word.substr(eq + 1);
  } else {
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "zelvor-cli: option '%.*s' needs a value (see --help)\n",
                   static_cast<int>(name.size()), name.data());
      throw UsageError{2};
    }
    value = args[++i];
  }

  switch (option->kind) {
    case Kind::Float: {
      const std::optional<float> v = ReadFloatField(value);
      if (!v) Refuse(name, kFloatFieldMessage);
      params.*(option->floatMember) = *v;
      break;
    }
    case Kind::Int: {
      const std::optional<int32_t> v = ReadIntField(value);
      if (!v) Refuse(name, kIntFieldMessage);
      params.*(option->intMember) = *v;
      break;
    }
    case Kind::Text:
      // Typed as UTF-8, kept as the form keeps its text.
      params.*(option->textMember) = Utf8ToCp1251(value);
      break;
  }
  return true;
}

const char* CalcOptionsUsage() {
  return "  --Ep0 X            initial primary energy (100)\n"
         "  --EpN X            final primary energy; the step is |EpN / N| (2000)\n"
         "  --N K              number of energies (20)\n"
         "  --Eo X             maximum energy of the secondary electrons (100)\n"
         "  --Ef X             Fermi energy (7.04)\n"
         "  --W X              height of the potential barrier (12.04)\n"
         "  --phase X          phase of the scattered wave, degrees (12)\n"
         "  --iterations K     integration steps (100)\n"
         "  --material TEXT    material designation, printed in the report (empty)\n";
}

}  // namespace zelvor::cli
