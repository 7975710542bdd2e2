#pragma once
// What the outputs say about how far a sweep's numbers can be trusted: the
// converged values' fields in JSON and CSV, and the warnings for standard
// error (English, one line each) and for the form's message box (Russian, UTF-8).
#include <span>
#include <string>
#include <vector>

#include "model/Converged.h"
#include "model/Drift.h"
#include "model/Params.h"

namespace zelvor {

// ", \"converged\": V, \"converged_error\": E, \"converged_status\": \"S\"" for
// one point of the JSON output; non-finite values are the strings "nan",
// "inf" and "-inf".
std::string ConvergedJsonFields(const ConvergedValue& v);
void AppendConvergedJsonFields(std::string& out, const ConvergedValue& v);
// ",V,E,S" appended to one CSV row, and the header's names.
std::string ConvergedCsvFields(const ConvergedValue& v);
void AppendConvergedCsvFields(std::string& out, const ConvergedValue& v);
inline constexpr const char* kConvergedCsvHeader = ",converged,converged_error,converged_status";

// Why points of a sweep have no trustworthy converged value, naming the
// parameters at fault, as one line starting "warning: "; empty when every
// point is ok. For example "warning: the integrals diverge: Ef 7.04 lies
// between W 5 and Eo 100; the coefficients are not meaningful".
std::string ConvergedWarningText(const EmissionParams& p, const ConvergedStatusSummary& s);
std::string ConvergedWarningText(const EmissionParams& p, std::span<const float> energies,
                                 std::span<const ConvergedValue> values);
// How far the float computation strays, why, and the checked advice (or why
// none helps), as one line starting "warning: "; empty when no warning.
std::string DriftWarningText(const DriftAssessment& a);
// Both, in that order, as the lines a batch output warns with.
std::vector<std::string> AccuracyWarnings(const EmissionParams& p, const DriftAssessment& a);

// The same for the form's warning box, in Russian, UTF-8; empty when no warning.
std::string ConvergedWarningTextRu(const EmissionParams& p, const ConvergedStatusSummary& s);
std::string DriftWarningTextRu(const DriftAssessment& a);
// Both, a paragraph each; empty when there is nothing to say.
std::string AccuracyWarningTextRu(const EmissionParams& p, const DriftAssessment& a);

}  // namespace zelvor
