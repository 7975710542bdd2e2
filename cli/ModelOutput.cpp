/*
 * Turns one fitted model into either a JSON object or a block of indented text. Both writers read
 * the same result and share ReducedChi2, so the two outputs agree on that figure. They pair the
 * free names with the engine's intervals by index and stop at the shorter list. The text form
 * looks each parameter up by name to decide whether it gets an interval, a note or neither, and
 * takes its number of decimals from the interval's width.
 */
#include "cli/ModelOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/JsonText.h"

namespace zelvor::cli {
namespace {

std::string Shortest(double v) {
  std::string s;
  AppendJsonDouble(s, v);
  return s;
}

// to_chars ignores the locale, so the decimal separator is a point wherever the program runs.
std::string Fixed(double v, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

// Decimals that show two significant digits of `width`.
int Decimals(double width) {
  // The negated comparison also catches NaN. A width that is zero, negative or not finite says
  // nothing about precision, so six decimals are used.
  if (!(width > 0) || !std::isfinite(width)) return 6;
  // A width of 0.03 has a log10 of about -1.5, floored to -2, which gives 3 decimals and shows
  // 0.030. A width of 3.4 gives 1 decimal; 250 would give -1 and is clamped to 0.
  return std::clamp(1 - static_cast<int>(std::floor(std::log10(width))), 0, 12);
}

std::string Unit(const std::string& name) {
  static const char* const kEv[] = {"Emax", "E0", "E1", "E_ts_hat", "E_e_hat", "W_e", "E_r",
                                    "Eo",   "Ef", "W",  "workfunction"};
  for (const char* n : kEv)
    if (name == n) return " eV";
  return name == "phase" ? " degrees" : "";
}

// The pointer leads into `r` and lives only as long as it does. Null means either that the
// parameter was not free or that no interval was found for it; callers tell the two apart with
// IsFree.
const fit::Interval* IntervalOf(const fit::ModelFitResult& r, const std::string& name) {
  for (size_t k = 0; k < r.free.size() && k < r.engine.interval.size(); ++k)
    if (r.free[k] == name && r.engine.interval[k].found) return &r.engine.interval[k];
  return nullptr;
}

bool IsFree(const fit::ModelFitResult& r, const std::string& name) {
  // W follows the work function when that is what was fitted.
  return std::find(r.free.begin(), r.free.end(), name) != r.free.end();
}

}  // namespace

std::optional<double> ReducedChi2(const fit::EngineResult& e) {
  // With as many free parameters as points there are no degrees of freedom left, and the division
  // below would be by zero.
  if (e.points <= e.freeCount) return std::nullopt;
  // A value supplied by the engine wins. Otherwise the cost is shared over the degrees of freedom:
  // a cost of 12 from 10 points with 4 free parameters gives 12 / 6 = 2.
  if (e.reducedChi2) return e.reducedChi2;
  return e.cost / static_cast<double>(e.points - e.freeCount);
}

std::string WithInterval(double value, const fit::Interval& in) {
  const double up = in.hi - value, down = value - in.lo;
  // The narrower side sets the digits while both sides are positive, otherwise the wider one does.
  // For 5 within 4.6 to 5.03 the sides are 0.03 and 0.4, so 3 decimals are used: "5.000 (+0.030
  // -0.400)".
  const int d = Decimals(std::max(std::min(up, down) > 0 ? std::min(up, down) : std::max(up, down), 0.0));
  // A bound on the wrong side of the value gives a negative distance, which is shown as 0 so that
  // the printed signs stay true.
  std::string s = Fixed(value, d) + " (+" + Fixed(std::max(up, 0.0), d) + (in.hiAtBound ? " at bound" : "") +
                  " -" + Fixed(std::max(down, 0.0), d) + (in.loAtBound ? " at bound" : "") + ")";
  return s;
}

void AppendModelFitJson(std::string& out, const fit::ModelFitResult& r) {
  const fit::EngineResult& e = r.engine;
  out += "{\"model\": ";
  AppendJsonString(out, r.model);
  out += ", \"label\": ";
  AppendJsonString(out, r.label);
  if (!r.curve.reference) {
    out += ", \"backscatter\": ";
    AppendJsonString(out, models::BackscatterName(r.curve.backscatter));
  }
  out += ", \"parameters\": {";
  for (size_t i = 0; i < r.parameters.size(); ++i) {
    if (i) out += ", ";
    AppendJsonString(out, r.parameters[i].first);
    out += ": ";
    AppendJsonDouble(out, r.parameters[i].second);
  }
  out += "}, \"interval\": {";
  bool first = true;
  for (size_t k = 0; k < r.free.size() && k < e.interval.size(); ++k) {
    if (!first) out += ", ";
    first = false;
    AppendJsonString(out, r.free[k]);
    // The key is written even without an interval, so a reader can tell a free parameter lacking
    // one from a parameter that was held.
    if (!e.interval[k].found) {
      out += ": null";
      continue;
    }
    out += ": [";
    AppendJsonDouble(out, e.interval[k].lo);
    out += ", ";
    AppendJsonDouble(out, e.interval[k].hi);
    out += "]";
  }
  out += "}, \"sigma\": {";
  for (size_t k = 0; k < r.free.size() && k < e.sigma.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, r.free[k]);
    out += ": ";
    AppendJsonDouble(out, e.sigma[k]);
  }
  out += "}, \"free\": [";
  for (size_t k = 0; k < r.free.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, r.free[k]);
  }
  out += "], \"at_bound\": [";
  for (size_t k = 0; k < e.atBound.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, e.atBound[k]);
  }
  out += "], \"rms\": ";
  AppendJsonDouble(out, e.rms);
  out += ", \"chi2_reduced\": ";
  AppendJsonDouble(out, ReducedChi2(e));
  out += ", \"aic\": ";
  AppendJsonDouble(out, e.aic);
  out += ", \"bic\": ";
  AppendJsonDouble(out, e.bic);
  out += ", \"points\": " + std::to_string(e.points) + ", \"range\": [";
  AppendJsonDouble(out, r.from);
  out += ", ";
  AppendJsonDouble(out, r.to);
  out += "], \"converged\": ";
  out += e.converged ? "true" : "false";
  out += ", \"starts\": " + std::to_string(e.startsRun) + ", \"best_start\": " + std::to_string(e.bestStart);
  out += ", \"evaluations\": " + std::to_string(e.evaluations);
  out += ", \"characteristics\": ";
  AppendJsonCharacteristics(out, r.characteristics);
  out += ", \"data_characteristics\": ";
  AppendJsonCharacteristics(out, r.data);
  out += ", \"E1_error_percent\": ";
  AppendJsonDouble(out, r.E1ErrorPercent);
  out += ", \"residual_std_E1_to_Epmax\": ";
  AppendJsonDouble(out, r.residualStdE1ToEpmax);
  // The share is written only for a curve with a backscatter part; for others the key is absent
  // rather than null.
  if (!r.curve.reference && r.curve.backscatter != models::Backscatter::None) {
    out += ", \"true_share_at_Epmax\": ";
    AppendJsonDouble(out, r.trueShareAtEpmax);
  }
  out += ", \"warnings\": [";
  for (size_t k = 0; k < r.warnings.size(); ++k) {
    if (k) out += ", ";
    AppendJsonString(out, r.warnings[k]);
  }
  out += "]}";
}

std::string ModelFitText(const fit::ModelFitResult& r) {
  const fit::EngineResult& e = r.engine;
  std::string out = r.label + " (" + r.model;
  if (!r.curve.reference) out += ", backscatter " + std::string(models::BackscatterName(r.curve.backscatter));
  out += "): " + std::to_string(e.points) + " points from " + Shortest(r.from) + " to " + Shortest(r.to) + " eV, " +
         std::to_string(e.freeCount) + " free\n";
  for (const auto& [name, value] : r.parameters) {
    std::string line = "  " + name;
    line.resize(std::max<size_t>(line.size() + 1, 16), ' ');
    if (const fit::Interval* in = IntervalOf(r, name)) {
      line += WithInterval(value, *in) + Unit(name);
    } else {
      // W and workfunction are tied through Ef, so one that was not fitted itself still moves when
      // another of the three was. With Ef and workfunction free, W is marked "(Ef + workfunction)"
      // instead of "(locked)".
      const bool derived = !r.curve.reference && (name == "workfunction" || name == "W") && !IsFree(r, name) &&
                           (IsFree(r, "W") || IsFree(r, "workfunction") || IsFree(r, "Ef"));
      // The order of the tests matters: a free parameter is never called derived or locked, and
      // the iteration count gets no note at all.
      line += Shortest(value) + Unit(name) +
              (IsFree(r, name) ? " (no interval)"
               : name == "iterations" ? ""
               : derived ? (name == "W" ? " (Ef + workfunction)" : " (W - Ef)")
                         : " (locked)");
    }
    out += line + "\n";
  }
  const std::optional<double> red = ReducedChi2(e);
  // An absent engine value marks an unweighted fit, where the figure printed is the one
  // ReducedChi2 worked out from the cost.
  out += "  rms " + Shortest(e.rms) + ", reduced chi2 " + (red ? Shortest(*red) : std::string("none")) +
         (e.reducedChi2 ? "" : " (unweighted: the residual variance)") + ", AIC " + Fixed(e.aic, 2) + ", BIC " +
         Fixed(e.bic, 2) + " (" + std::to_string(e.freeCount) + " parameters)\n";
  if (const auto& c = r.characteristics) {
    const auto crossing = [](const std::optional<double>& E) { return E ? Fixed(*E, 2) + " eV" : std::string("none"); };
    out += "  dmax " + Fixed(c->dmax, 4) + " at Epmax " + Fixed(c->Epmax, 1) + " eV" +
           (c->maxAtEnd ? " (an end of the range)" : "") + ", E1 " + crossing(c->E1) + ", E2 " + crossing(c->E2) + "\n";
  }
  // The residual deviation is scaled by 100 to keep its digits visible: 0.00123 is printed as
  // "0.123 (x100)".
  out += "  E1 error " + (r.E1ErrorPercent ? Fixed(*r.E1ErrorPercent, 2) + " %" : std::string("none")) +
         ", residual sd E1..Epmax " +
         (r.residualStdE1ToEpmax ? Fixed(100.0 * *r.residualStdE1ToEpmax, 3) + " (x100)" : std::string("none")) + "\n";
  if (r.trueShareAtEpmax) out += "  true secondaries at Epmax " + Fixed(100.0 * *r.trueShareAtEpmax, 1) + " %\n";
  for (const std::string& w : r.warnings) out += "  warning: " + w + "\n";
  return out;
}

}  // namespace zelvor::cli
