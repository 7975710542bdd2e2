/*
 * Turns finished model fits into output: a JSON tree and its one-line text, a readable block for
 * one fit, and a table that compares several. FitJson builds the tree and JsonText writes it out,
 * while FitText and SummaryTable go straight to text; all of them lean on the same small helpers
 * for units, digits and intervals. The engine's intervals, sigmas and matrices carry no names:
 * entry k belongs to the k-th name of `free`, so that order must be kept wherever they are read. A
 * vector shorter than `free` is taken as having no value for the rest.
 */
#include "cli/ModelOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/JsonText.h"
#include "fit/FitText.h"
#include "fit/IdentifiabilityText.h"
#include "text/NumberText.h"

namespace zelvor::cli {
namespace {

using text::Fixed;
using text::Shortest;
using text::Significant;

constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212, as in print

// The fixed names are settled before any table is asked. For a reference model W, Ef, Eo and
// workfunction get an empty unit, whatever its parameter table says; for the theory they are
// energies. Other names are looked up in the reference model's table, then among the backscatter
// term's parameters. An empty string means no unit, and FitText then leaves out the space as well.
std::string UnitOf(const fit::ModelFitResult& r, const std::string& name) {
  if (name == "phase") return "degrees";
  if (name == "W" || name == "Ef" || name == "Eo" || name == "workfunction") return r.curve.reference ? "" : "eV";
  if (r.curve.reference) {
    for (const models::ParamSpec& p : models::Spec(*r.curve.reference).params)
      if (p.name == name) return std::string(p.unit);
  }
  for (const models::ParamSpec& p : models::BackscatterParams(r.curve.backscatter))
    if (p.name == name) return std::string(p.unit);
  return "";
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The position found here is also the index into the engine's interval and sigma vectors. No value
// means that the parameter was not fitted: it is held, derived or a plain count.
std::optional<size_t> FreeIndex(const fit::ModelFitResult& r, const std::string& name) {
  const auto at = std::find(r.free.begin(), r.free.end(), name);
  if (at == r.free.end()) return std::nullopt;
  return static_cast<size_t>(at - r.free.begin());
}

// A JSON number, or null for none and for the non-finite.
nlohmann::ordered_json Number(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// A float parameter as the JSON gives it: the shortest decimal that reads
// back as the same float ("11.65", not 11.649999618530273).
nlohmann::ordered_json FloatNumber(double v) {
  if (!std::isfinite(v)) return nullptr;
  const std::string t = Shortest(static_cast<float>(v));
  double d = v;
  // `d` starts as the unrounded value, so it still holds a number if the text could not be read
  // back.
  std::from_chars(t.data(), t.data() + t.size(), d);
  return d;
}

// The resolution keys belong to a model's curve alone, so the "model" and "data" objects of one
// fit differ in their keys. A missing crossing is null, and so is the whole object when there are
// no characteristic points.
nlohmann::ordered_json Characteristics(const std::optional<curves::Characteristics>& c, bool model) {
  if (!c) return nullptr;
  nlohmann::ordered_json j;
  j["dmax"] = Number(c->dmax);
  j["Epmax"] = Number(c->Epmax);
  j["E1"] = Number(c->E1);
  j["E2"] = Number(c->E2);
  j["max_at_end"] = c->maxAtEnd;
  if (model) {
    j["Epmax_resolution"] = Number(c->EpmaxResolution);
    j["E1_resolution"] = Number(c->E1Resolution);
    j["E2_resolution"] = Number(c->E2Resolution);
  }
  return j;
}

// The matrix is stored row by row, so with three free parameters row 1, column 2 is entry 1 * 3 +
// 2 = 5. When its size is not p * p, as for an empty one, each entry is null but the names remain,
// so a reader finds the same keys either way.
nlohmann::ordered_json Matrix(const fit::ModelFitResult& r, const std::vector<double>& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  const size_t p = r.free.size();
  for (size_t a = 0; a < p; ++a) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (size_t b = 0; b < p; ++b) row[r.free[b]] = Number(m.size() == p * p ? std::optional<double>(m[a * p + b]) : std::nullopt);
    j[r.free[a]] = row;
  }
  return j;
}

// The value of a parameter without an interval: held ones as given, the
// others with the digits their sigma supports, or four significant ones.
std::string PlainValue(const fit::ModelFitResult& r, const std::string& name, double value,
                       const std::optional<double>& sigma) {
  // The theory's energies are floats, shown as the shortest text that reads back.
  const bool theoryFloat = !r.curve.reference && (name == "W" || name == "Ef" || name == "phase" || name == "Eo");
  // The order of the tests matters: a held value was given, not estimated, so it is shown in full
  // before any sigma is looked at. A sigma of zero supports no digit count and falls through to
  // four significant digits.
  if (name == "iterations") return Shortest(value);
  if (Has(r.held, name)) return theoryFloat ? Shortest(static_cast<float>(value)) : Shortest(value);
  if (sigma && *sigma > 0) return Fixed(value, text::DecimalsFor(*sigma));
  return Significant(value, 4);
}

// A model's energies with the digits their resolution supports, at most to
// 0.01 eV; a sampled curve's as measured, its interpolated crossings to 0.01 eV.
std::string Points(const std::optional<curves::Characteristics>& c, bool model) {
  if (!c) return "no points";
  // `measured` is true for Epmax, which in sampled data is one of the measured energies, and false
  // for the interpolated crossings. For a model, one decimal less than the resolution gives is
  // used, held within 0 and 2: a count of 4 becomes 3 and is cut to 2, while 0 becomes -1 and is
  // raised to 0.
  const auto energy = [model](double E, std::optional<double> resolution, bool measured) {
    if (!model) return (measured ? Shortest(E) : Fixed(E, 2)) + " eV";
    const int d = resolution && *resolution > 0 ? text::DecimalsFor(*resolution) - 1 : 2;
    return Fixed(E, std::clamp(d, 0, 2)) + " eV";
  };
  // A model's dmax to the data's three decimals; the data's as measured.
  return "dmax " + (model ? Fixed(c->dmax, 3) : Shortest(c->dmax)) + " at Epmax " + energy(c->Epmax, c->EpmaxResolution, true) +
         (c->maxAtEnd ? " (an end of the range)" : "") + ", E1 " +
         (c->E1 ? energy(*c->E1, c->E1Resolution, false) : "none") + ", E2 " +
         (c->E2 ? energy(*c->E2, c->E2Resolution, false) : "none");
}

std::string Padded(std::string s, size_t width) {
  // Width in characters: the minus sign and other multi-byte ones count once.
  size_t chars = 0;
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, and the mask leaves
  // them out. An angle such as 10 with its degree sign is four bytes but three characters, so a
  // width of 4 adds one space. Text longer than the width is kept whole.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars < width) s.append(width - chars, ' ');
  return s;
}

// A fit over several angles: each angle's points, RMS, residuals and
// characteristic points; the theory's own parameters and intervals there.
nlohmann::ordered_json PerAngleJson(const fit::ModelFitResult& r) {
  using json = nlohmann::ordered_json;
  json list = json::array();
  for (const fit::AngleFitPart& a : r.perAngle) {
    json j;
    j["angle"] = a.angle;
    j["points"] = a.points;
    j["rms"] = Number(a.rms);
    // An angle without parameters of its own leaves out all four keys set in this block, rather
    // than giving them as null.
    if (!a.parameters.empty()) {
      json parameters = json::object(), interval = json::object();
      for (const auto& [name, value] : a.parameters) {
        const bool theoryFloat = name == "W" || name == "Ef" || name == "phase" || name == "Eo";
        if (name == "iterations") parameters[name] = static_cast<int64_t>(value);
        else parameters[name] = theoryFloat ? FloatNumber(value) : Number(value);
      }
      for (size_t k = 0; k < a.free.size(); ++k) {
        // An interval that is absent and one that was not found both come out as null, so each
        // free name has a key.
        const bool has = k < a.interval.size() && a.interval[k].found;
        interval[a.free[k]] = has ? json::array({a.interval[k].lo, a.interval[k].hi}) : json(nullptr);
      }
      j["parameters"] = parameters;
      j["free"] = a.free;
      j["interval"] = interval;
      j["warnings"] = a.warnings;
    }
    j["characteristics"] = {{"model", Characteristics(a.characteristics, true)},
                            {"data", Characteristics(a.data, false)}};
    json residuals = json::array();
    for (const fit::FitResidual& p : a.residuals) {
      residuals.push_back({{"energy", p.energy}, {"measured", p.measured}, {"model", Number(p.model)},
                           {"residual", Number(p.residual)}});
    }
    j["residuals"] = residuals;
    list.push_back(j);
  }
  return list;
}

// A derived quantity's interval, when one was found.
const fit::Interval* DerivedOf(const fit::ModelFitResult& r, const std::string& name) {
  // An entry whose interval was not found is passed over as if it were absent, so callers have one
  // null test to make. The pointer goes into `r` and is good for as long as `r` is neither changed
  // nor destroyed.
  for (const fit::NamedInterval& d : r.derivedIntervals)
    if (d.name == name && d.interval.found) return &d.interval;
  return nullptr;
}

// A derived value with its interval: as a parameter's, but a one-sided end
// is where the profile met a bound of the parameters or the edge of where
// the quantity exists, not a bound of its own.
std::string DerivedWithInterval(double value, const fit::Interval& in) {
  if (!in.loAtBound && !in.hiAtBound) return WithInterval(value, in);
  const double up = in.hi - value, down = value - in.lo;
  // The digits follow the tighter side. An end that coincides with the value has distance 0 and is
  // put at infinity so that it does not set them: for value 2 within 2..2.5 the distances are 0.5
  // and 0, and 0.5 decides. If neither side is positive, the larger of the two is used.
  const double nearer = std::min(up > 0 ? up : INFINITY, down > 0 ? down : INFINITY);
  const int d = text::DecimalsFor(std::isfinite(nearer) ? nearer : std::max(up, down));
  // A value outside its interval, an empty interval or a NaN end goes to WithInterval, which shows
  // the ends as they are. The tests are negated because each comparison with NaN is false.
  if (!(up >= 0 && down >= 0) || !(in.hi > in.lo)) return WithInterval(value, in);
  std::string out = Fixed(value, d) + " (";
  // The ordinary ends come first, each with a trailing comma; that works because at least one end
  // is at an edge and follows. With one decimal, value 573.1 in 500..578.2 with the lower end at
  // an edge reads "573.1 (+5.1, down to 500.0 at an edge)"; with both ends there it reads "573.1
  // (down to 500.0, up to 578.2 at an edge)".
  if (!in.hiAtBound) out += "+" + Fixed(up, d) + ", ";
  if (!in.loAtBound) out += std::string(kMinus) + Fixed(down, d) + ", ";
  if (in.loAtBound) out += "down to " + Fixed(in.lo, d) + (in.hiAtBound ? ", " : "");
  if (in.hiAtBound) out += "up to " + Fixed(in.hi, d);
  return out + " at an edge)";
}

// The model's dmax, Epmax and E1 with the digits their intervals support,
// "interval: dmax 1.540 (+0.0025 −0.0024), Epmax 573.1 (+5.1 −5.1) eV"; empty
// when none has one.
std::string DerivedPointsText(const fit::ModelFitResult& r) {
  const auto& c = r.characteristics;
  if (!c) return "";
  std::string out;
  const auto add = [&](const char* name, std::optional<double> value, const char* unit) {
    const fit::Interval* in = DerivedOf(r, name);
    if (in == nullptr || !value) return;
    out += std::string(out.empty() ? "interval: " : ", ") + name + " " + DerivedWithInterval(*value, *in) + unit;
  };
  add("dmax", c->dmax, "");
  add("Epmax", c->Epmax, " eV");
  add("E1", c->E1, " eV");
  return out;
}

// A missing flag counts as not holding, so a sigma that was never checked is not presented as
// describing the fit.
bool SigmaHolds(const fit::EngineResult& e, size_t k) { return k < e.sigmaHolds.size() && e.sigmaHolds[k]; }

// {"determined", "of", "singular_values", "flat_directions": [{"steps" by
// name, "lead", "extent" {"lo", "hi"} in the lead's units, "parameters"}]};
// null when the Jacobian could not be taken.
nlohmann::ordered_json Identifiability(const fit::ModelFitResult& r) {
  using json = nlohmann::ordered_json;
  if (!r.engine.identifiability) return nullptr;
  const fit::Identifiability& id = *r.engine.identifiability;
  json flats = json::array();
  for (const fit::FlatDirection& f : id.flatDirections) {
    json steps = json::object();
    json parameters = json::array();
    // A direction's components follow the order of `free`. "steps" takes each component, while
    // "parameters" names those flagged as involved, so the second list can be shorter.
    for (size_t k = 0; k < r.free.size() && k < f.step.size(); ++k) {
      steps[r.free[k]] = Number(f.step[k]);
      if (k < f.involves.size() && f.involves[k]) parameters.push_back(r.free[k]);
    }
    // A negative lead turns into a very large index here, fails the range test below and comes out
    // as null.
    const size_t l = static_cast<size_t>(f.lead);
    flats.push_back({{"steps", steps},
                     {"lead", l < r.free.size() ? json(r.free[l]) : json(nullptr)},
                     {"singular_value", Number(f.singularValue)},
                     {"extent", {{"lo", Number(f.lo)}, {"hi", Number(f.hi)}}},
                     {"parameters", parameters}});
  }
  json values = json::array();
  for (double v : id.singularValues) values.push_back(Number(v));
  json fold = nullptr;
  // A negative index means that there is no fold. It is tested before the cast, and "fold" then
  // stays null.
  if (id.foldParameter >= 0 && static_cast<size_t>(id.foldParameter) < r.free.size()) {
    fold = {{"parameter", r.free[static_cast<size_t>(id.foldParameter)]}, {"at", Number(id.foldAt)}};
  }
  return {{"determined", id.determined}, {"of", id.of}, {"singular_values", values}, {"flat_directions", flats},
          {"fold", fold}};
}

}  // namespace

// Without more points than free parameters there are no degrees of freedom, so there is no value
// and no division by zero. The engine's own figure goes first; otherwise the cost is spread over
// the degrees of freedom: 20 points, 4 free and a cost of 0.032 give 0.032 / 16 = 0.002. The JSON,
// the text and the table all take it from here, so they agree.
std::optional<double> ReducedChi2(const fit::EngineResult& e) {
  if (e.points <= e.freeCount) return std::nullopt;
  if (e.reducedChi2) return e.reducedChi2;
  return e.cost / static_cast<double>(e.points - e.freeCount);
}

// The usual case is left to IntervalText. A value outside its own interval would give a negative
// extent: for value 5 and ends 6 and 8, `down` is -1, so the ends are printed instead, with digits
// set by their width of 2. If the ends coincide, a thousandth of the value sets the digits. NaN
// ends take this branch too, since the tests are negated.
std::string WithInterval(double value, const fit::Interval& in) {
  const double up = in.hi - value, down = value - in.lo;
  if (!(up >= 0 && down >= 0) || !(in.hi > in.lo)) {
    // Never a signed extent the wrong way round: the ends as they are.
    const int d = text::DecimalsFor(std::abs(in.hi - in.lo) > 0 ? std::abs(in.hi - in.lo) : std::abs(value) * 1e-3);
    return Fixed(value, d) + " (interval " + Fixed(in.lo, d) + ".." + Fixed(in.hi, d) + ", which leaves the value out)";
  }
  return fit::IntervalText(value, in, std::nullopt);
}

// The tree keeps its keys in the order they are set, so moving an assignment moves the key in the
// output. At the top level chi2, true_share_at_Epmax, lowest_peak_with_solid, per_angle and source
// appear when they apply; the other keys are always present, with null where a number is missing.
// A null `source` leaves out that key.
nlohmann::ordered_json FitJson(const fit::ModelFitResult& r, const FitSource* source) {
  const fit::EngineResult& e = r.engine;
  using json = nlohmann::ordered_json;
  json j;
  j["model"] = r.model;
  j["label"] = r.label;
  j["backscatter"] = r.curve.reference ? "none" : std::string(models::BackscatterName(r.curve.backscatter));
  json parameters = json::object();
  for (const auto& [name, value] : r.parameters) {
    // Names such as W can also belong to a reference model, whose values are not rounded to float;
    // hence the test on the model as well as on the name.
    const bool theoryFloat = !r.curve.reference && (name == "W" || name == "Ef" || name == "phase" || name == "Eo");
    // The count is stored as a double with the other parameters; the cast makes it an integer in
    // the JSON.
    if (name == "iterations") parameters[name] = static_cast<int64_t>(value);
    else parameters[name] = theoryFloat ? FloatNumber(value) : Number(value);
  }
  j["parameters"] = parameters;
  j["free"] = r.free;
  j["held"] = r.held;
  j["derived"] = r.derived;
  // Where the set is two pieces (either side of a fold): each, lowest first;
  // "interval" is then their hull.
  json interval = json::object(), oneSided = json::object(), pieces = json::object(), uncertainty = json::object();
  for (size_t k = 0; k < r.free.size(); ++k) {
    // `has` says that the engine gave an entry, `found` that the entry holds an interval. The
    // one-sided flags need just the first, so they can be present beside a null interval.
    const bool has = k < e.interval.size();
    const bool found = has && e.interval[k].found;
    interval[r.free[k]] = found ? json::array({e.interval[k].lo, e.interval[k].hi}) : json(nullptr);
    oneSided[r.free[k]] = has ? json::array({e.interval[k].loAtBound, e.interval[k].hiAtBound}) : json(nullptr);
    // `found` also guards the index, since the interval vector may be shorter than `free`. A set
    // in one piece has no pieces listed and gives null here; its ends are already under
    // "interval".
    json list = found && !e.interval[k].pieces.empty() ? json::array() : json(nullptr);
    for (const auto& [lo, hi] : found ? e.interval[k].pieces : std::vector<std::pair<double, double>>{}) {
      list.push_back(json::array({lo, hi}));
    }
    pieces[r.free[k]] = list;
    uncertainty[r.free[k]] = Number(k < e.sigma.size() ? e.sigma[k] : std::nullopt);
  }
  j["interval"] = interval;
  j["interval_one_sided"] = oneSided;
  j["interval_pieces"] = pieces;
  json derived = json::object(), derivedOneSided = json::object();
  for (const fit::NamedInterval& d : r.derivedIntervals) {
    const fit::Interval& in = d.interval;
    derived[d.name] = in.found ? json::array({in.lo, in.hi}) : json(nullptr);
    derivedOneSided[d.name] = in.found ? json::array({in.loAtBound, in.hiAtBound}) : json(nullptr);
  }
  j["derived_interval"] = derived;
  j["derived_interval_one_sided"] = derivedOneSided;
  j["uncertainty"] = uncertainty;
  // Per parameter: whether its linearised sigma describes the fit.
  json kind = json::object();
  for (size_t k = 0; k < r.free.size(); ++k) {
    const bool has = k < e.sigma.size() && e.sigma[k];
    kind[r.free[k]] = !has ? json(nullptr) : json(SigmaHolds(e, k) ? "linearised" : "linearisation does not hold");
  }
  j["uncertainty_kind"] = kind;
  j["identifiability"] = Identifiability(r);
  j["covariance"] = Matrix(r, e.covariance);
  j["correlation"] = Matrix(r, e.correlation);
  j["at_bound"] = e.atBound;
  j["warnings"] = fit::English(r.warnings);
  json units = json::object();
  // Each parameter has a key here, with an empty string when it has no unit. "energy" is added
  // afterwards and covers the ranges and residuals.
  for (const auto& [name, value] : r.parameters) units[name] = UnitOf(r, name);
  units["energy"] = "eV";
  j["units"] = units;
  j["rms"] = Number(e.rms);
  j["max_residual"] = Number(r.maxResidual);
  j["reduced_chi2"] = Number(ReducedChi2(e));
  // Chi-square has a meaning when the points were weighted, so an unweighted fit leaves the key
  // out rather than giving null.
  if (r.weighted) j["chi2"] = Number(e.chi2);
  j["weighted"] = r.weighted;
  j["aic"] = Number(e.aic);
  j["bic"] = Number(e.bic);
  j["parameter_count"] = e.freeCount;
  j["points"] = e.points;
  j["range"] = json::array({r.from, r.to});
  // A null end means that no limit was asked for on that side; "range" above gives the energies of
  // the fit itself.
  j["range_asked"] = json::array({Number(r.fromAsked), Number(r.toAsked)});
  j["converged"] = e.converged;
  j["starts"] = e.startsRun;
  j["best_start"] = e.bestStart;
  j["starts_agreeing"] = e.startsAgreeing;
  j["evaluations"] = e.evaluations;
  j["rounding_share"] = Number(e.roundingShare);
  j["characteristics"] = {{"model", Characteristics(r.characteristics, true)},
                          {"data", Characteristics(r.data, false)}};
  j["E1_error_percent"] = Number(r.E1ErrorPercent);
  j["residual_sd_E1_to_Epmax"] = Number(r.residualStdE1ToEpmax);
  if (!r.curve.reference && r.curve.backscatter != models::Backscatter::None) {
    j["true_share_at_Epmax"] = Number(r.trueShareAtEpmax);
  }
  if (r.lowestPeak) j["lowest_peak_with_solid"] = *r.lowestPeak;
  json residuals = json::array();
  for (const fit::FitResidual& p : r.residuals) {
    residuals.push_back({{"energy", p.energy}, {"measured", p.measured}, {"model", Number(p.model)},
                         {"residual", Number(p.residual)}});
  }
  j["residuals"] = residuals;
  if (!r.perAngle.empty()) j["per_angle"] = PerAngleJson(r);
  if (source != nullptr) {
    j["source"] = {{"file", source->file},
                   {"column", source->read.column},
                   {"angle", source->read.angle ? json(*source->read.angle) : json(nullptr)}};
  }
  return j;
}

namespace {

// One line, as every command's JSON reads: ", " and ": " between items, the
// numbers in the shortest text that reads back (whatever the locale).
void Append(std::string& out, const nlohmann::ordered_json& j) {
  using V = nlohmann::ordered_json::value_t;
  // Goes down the tree by calling itself for each member and element. Numbers are told apart by
  // their stored type, so a value put in as an integer is written without passing through a
  // double.
  switch (j.type()) {
    case V::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.items()) {
        if (!first) out += ", ";
        first = false;
        AppendJsonString(out, key);
        out += ": ";
        Append(out, value);
      }
      out += '}';
      return;
    }
    case V::array: {
      out += '[';
      for (size_t k = 0; k < j.size(); ++k) {
        if (k) out += ", ";
        Append(out, j[k]);
      }
      out += ']';
      return;
    }
    case V::string:
      AppendJsonString(out, j.get_ref<const std::string&>());
      return;
    case V::boolean:
      out += j.get<bool>() ? "true" : "false";
      return;
    case V::number_integer:
      out += std::to_string(j.get<int64_t>());
      return;
    // Unsigned values have a branch of their own because those above the largest int64_t would
    // turn negative in the signed one.
    case V::number_unsigned:
      out += std::to_string(j.get<uint64_t>());
      return;
    case V::number_float:
      AppendJsonDouble(out, j.get<double>());
      return;
    // Null ends up here, and so would any kind of value not named above, so the text stays valid
    // JSON.
    default:
      out += "null";
      return;
  }
}

}  // namespace

// The text ends with its own newline, so a caller writes it as it is.
std::string JsonText(const nlohmann::ordered_json& j) {
  std::string out;
  Append(out, j);
  return out + "\n";
}

nlohmann::ordered_json JsonNumber(std::optional<double> v) { return Number(v); }

namespace {

// A fit over several angles: one line per angle, and the theory's own
// parameters at each angle with their intervals.
std::string AngleText(const fit::ModelFitResult& r) {
  // Empty for a fit without angle parts, so FitText can append the result without asking.
  if (r.perAngle.empty()) return "";
  std::string out = "  per angle:\n";
  for (const fit::AngleFitPart& a : r.perAngle) {
    out += "  " + Padded(std::to_string(a.angle) + "\xC2\xB0", 4) + " " + std::to_string(a.points) + " points, rms " +
           Significant(a.rms, 4) + "; model " + Points(a.characteristics, true) + "\n";
    for (size_t k = 0; k < a.free.size(); ++k) {
      // Intervals go by their place in `free`, but values are stored with their names and have to
      // be looked up.
      double value = 0;
      for (const auto& [name, v] : a.parameters)
        if (name == a.free[k]) value = v;
      const bool has = k < a.interval.size() && a.interval[k].found;
      out += "         " + Padded(a.free[k], 12) + (has ? WithInterval(value, a.interval[k]) : Significant(value, 4) + " (no interval)") +
             "\n";
    }
  }
  return out;
}

}  // namespace

std::string FitText(const fit::ModelFitResult& r) {
  const fit::EngineResult& e = r.engine;
  std::string out = r.label + " (" + r.model;
  if (!r.curve.reference) out += ", backscatter " + std::string(models::BackscatterName(r.curve.backscatter));
  out += "): " + std::to_string(e.points) + " points from " + Shortest(r.from) + " to " + Shortest(r.to) + " eV, " +
         std::to_string(e.freeCount) + " free\n";
  for (const auto& [name, value] : r.parameters) {
    std::string line = Padded("  " + name, 16);
    // No index means held or derived, and those take the last branches below. A free parameter
    // shows its interval if one was found, otherwise the linearised sd or a note that there is
    // none.
    const std::optional<size_t> k = FreeIndex(r, name);
    const std::string unit = UnitOf(r, name);
    const std::string withUnit = unit.empty() ? "" : " " + unit;
    if (k && *k < e.interval.size() && e.interval[*k].found) {
      line += WithInterval(value, e.interval[*k]) + withUnit;
      if (std::find(e.atBound.begin(), e.atBound.end(), name) != e.atBound.end()) line += " (on its bound)";
    } else {
      // The linearised sigma only where it describes the fit.
      std::optional<double> sigma = k && *k < e.sigma.size() ? e.sigma[*k] : std::nullopt;
      // A positive sigma that does not describe the fit is dropped before PlainValue sees it, so
      // it sets no digits either; `fails` remembers it for the note. A sigma can be present only
      // when `k` is, so reading `*k` is sound here.
      const bool fails = sigma && *sigma > 0 && !SigmaHolds(e, *k);
      if (fails) sigma.reset();
      // Zero stands for both a missing sigma and one of zero, and either way the note is a plain
      // "(no interval)".
      const double sd = sigma.value_or(0.0);
      line += PlainValue(r, name, value, sigma) + withUnit;
      if (k) {
        line += sd > 0    ? " (no interval; linearised sd " + Fixed(sd, text::DecimalsFor(sd)) + ")"
                : fails ? " (no interval; the linearisation does not hold)"
                        : " (no interval)";
      }
      else if (Has(r.derived, name)) {
        // Only the derived work function looks for an interval of its own. When there is one the
        // line is built again from the name, because PlainValue has already put the value in with
        // its own digits.
        const fit::Interval* in = name == "workfunction" ? DerivedOf(r, name) : nullptr;
        // A derived work function with its own interval shows its digits.
        if (in != nullptr) line = Padded("  " + name, 16) + DerivedWithInterval(value, *in) + withUnit;
        // A derived parameter is W or the work function, and the note says how it follows from the
        // others: with W at 11.65 and Ef at 7, the work function is 4.65.
        line += name == "W" ? " (Ef + workfunction)" : " (W " + std::string(kMinus) + " Ef)";
      }
      else if (name != "iterations") line += " (held)";
    }
    out += line + "\n";
  }
  const std::optional<double> red = ReducedChi2(e);
  out += "  rms " + Significant(e.rms, 4) + ", largest residual " + Significant(r.maxResidual, 3) + ", reduced chi2 " +
         (red ? Significant(*red, 3) : std::string("none")) + (r.weighted ? "" : " (unweighted: the residual variance)") +
         "\n  AIC " + Fixed(e.aic, 2) + ", BIC " + Fixed(e.bic, 2) + " (" + std::to_string(e.freeCount) +
         " parameters)\n";
  out += std::string("  converged ") + (e.converged ? "yes" : "no") + ", " + std::to_string(e.evaluations) +
         " model evaluations, best of " + std::to_string(e.startsRun) + " starts: start " + std::to_string(e.bestStart) +
         "\n";
  out += "  model  " + Points(r.characteristics, true) + "\n";
  // The nine spaces put the intervals under the text that follows "  model  ", as this line
  // belongs to the one above it.
  if (const std::string intervals = DerivedPointsText(r); !intervals.empty()) out += "         " + intervals + "\n";
  out += "  data   " + Points(r.data, false) + "\n";
  out += "  E1 error " + (r.E1ErrorPercent ? Fixed(*r.E1ErrorPercent, 1) + " %" : std::string("none")) +
         ", residual sd over the data's E1..Epmax " +
         (r.residualStdE1ToEpmax ? Significant(*r.residualStdE1ToEpmax, 3) : std::string("none")) + "\n";
  // The share is a fraction of one, so 0.873 reads 87.3 %.
  if (r.trueShareAtEpmax) out += "  true secondaries at Epmax " + Fixed(100.0 * *r.trueShareAtEpmax, 1) + " %\n";
  out += AngleText(r);
  if (e.identifiability) {
    const std::vector<std::string> lines = fit::IdentifiabilityLines(*e.identifiability, r.free, false);
    // The first line stands level with the rest of the block, and those after it are indented two
    // more as its details.
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "    " : "  ") + lines[k] + "\n";
  }
  // The values with an interval show no sigma; say where the covariance's
  // would mislead, since the JSON gives it.
  std::string misleading;
  for (size_t k = 0; k < r.free.size(); ++k) {
    const bool interval = k < e.interval.size() && e.interval[k].found;
    if (interval && k < e.sigma.size() && e.sigma[k] && !SigmaHolds(e, k)) misleading += (misleading.empty() ? "" : ", ") + r.free[k];
  }
  if (!misleading.empty()) out += "  the linearised sd does not hold for " + misleading + ": quote their intervals\n";
  for (const std::string& w : fit::English(r.warnings)) out += "  warning: " + w + "\n";
  return out;
}

// Expects the fits in order of AIC, lowest first, and does not sort them: the numbers in the first
// column are simply their places in the list.
std::string SummaryTable(const std::vector<fit::ModelFitResult>& fits) {
  // The column is at least as wide as its heading, "model". Label lengths are counted in bytes and
  // padding in characters, so a label with multi-byte characters widens the column but does not
  // shift the ones after it.
  size_t labels = 5;
  for (const fit::ModelFitResult& r : fits) labels = std::max(labels, r.label.size());
  const std::vector<std::pair<std::string, size_t>> columns = {
      {"#", 3},      {"model", labels},  {"free", 5},   {"rms", 9},      {"red.chi2", 9}, {"AIC", 9},  {"dAIC", 8},
      {"Epmax", 8},  {"dmax", 7},    {"E1", 7},     {"E1 err %", 9}, {"Fil sd", 9},   {"warnings", 8}};
  std::string out;
  for (const auto& [name, width] : columns) out += Padded(name, width) + " ";
  out.erase(out.find_last_not_of(' ') + 1);
  out += "\n";
  // The first fit is the reference for dAIC, so its own entry is zero: with AIC 120.4 first and
  // 123.9 next, the second shows 3.5. An empty list gives the heading line alone.
  const double best = fits.empty() ? 0 : fits.front().engine.aic;
  for (size_t k = 0; k < fits.size(); ++k) {
    const fit::ModelFitResult& r = fits[k];
    const auto& c = r.characteristics;
    const std::optional<double> red = ReducedChi2(r.engine);
    // The cells must match `columns` in number and order, since each takes its width from the
    // column at the same index. A missing value is written as "none", which keeps the row
    // complete.
    const std::vector<std::string> cells = {
        std::to_string(k + 1),
        r.label,
        std::to_string(r.engine.freeCount),
        Significant(r.engine.rms, 4),
        red ? Significant(*red, 3) : "none",
        Fixed(r.engine.aic, 1),
        Fixed(r.engine.aic - best, 1),
        c ? Fixed(c->Epmax, 1) : "none",
        c ? Fixed(c->dmax, 3) : "none",
        c && c->E1 ? Fixed(*c->E1, 1) : "none",
        r.E1ErrorPercent ? Fixed(*r.E1ErrorPercent, 1) : "none",
        r.residualStdE1ToEpmax ? Significant(*r.residualStdE1ToEpmax, 3) : "none",
        std::to_string(r.warnings.size())};
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += Padded(cells[i], columns[i].second) + " ";
    // Cuts the padding after the last cell, so no line ends in spaces.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace zelvor::cli
