// zelvor-cli spectrum: the emission spectrum models fitted to a measured
// spectrum of emitted-electron energies.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/CurveInput.h"
#include "cli/FitsPlot.h"
#include "cli/ModelOptions.h"
#include "cli/ModelOutput.h"
#include "cli/Output.h"
#include "curves/Spectrum.h"
#include "fit/FitText.h"
#include "fit/ModelFit.h"
#include "fit/SpectrumFit.h"
#include "fit/Warning.h"
#include "text/FieldText.h"
#include "text/NumberText.h"

namespace zelvor::cli {
namespace {

// Fits emission spectrum models to a measured spectrum and reports the result as text, JSON and an
// optional plot. The option callbacks registered in the constructor write straight into the
// request, read options and plot fields, so these hold the user's choices once Parse has run.
// RunSpectrum then reads the file, fits, says the warnings, writes the report and draws the plot,
// in that order. Json and Text are two renderings of the same SpectrumFits, so a new result
// usually belongs in both.
struct SpectrumCommandLine {
  fit::SpectrumFitRequest req;
  curves::CurveReadOptions read;
  std::string path;
  bool json = false;
  std::optional<std::string> output;
  FitsPlotRequest plot;
  CommandLine line{
      "spectrum",
      "spectrum FILE [--model chung-everhart|maxwellian|cst-gamma] [--column K] [--sigma-column K]\n"
      "                      [--from E] [--to E] [--starts K] [--threads K] [--format text|json]\n"
      "                      [--output PATH] [--plot PATH.png [--plot-size WxH] [--plot-dpi D]]",
      "Reads a measured energy spectrum of emitted electrons from FILE: the emitted\n"
      "energy in eV, then counts or intensity, read as zelvor-cli curve reads a yield\n"
      "(separators, header, comments, sorting, bounds). Fits each model, or the one\n"
      "named, by the bounded multi-start least squares of zelvor-cli fit: an amplitude\n"
      "(the peak's height) and\n"
      "  chung-everhart  E / (E + phi)^4, phi the work function (Chung and Everhart,\n"
      "                  J. Appl. Phys. 45, 707 (1974)); peak phi/3, mean 2 phi\n"
      "  maxwellian      sqrt(E) exp(-E/T); peak T/2, mean 3T/2\n"
      "  cst-gamma       E exp(-E/T), the gamma law of temperature T CST Particle Studio\n"
      "                  gives the emission energy of its Vaughan model (shape 2); peak\n"
      "                  T, mean 2T\n"
      "Prints each model's parameters with profile intervals, its peak and mean energy\n"
      "(over all energies, and over the points' range beside the data's own mean),\n"
      "RMS, AIC and BIC, and every warning; --plot draws them as the graph window's\n"
      "\"Спектр вторичных…\" does. zelvor-cli export takes cst-vaughan's T from the\n"
      "cst-gamma fit of this command's JSON with `--spectrum-json FILE`."};

  // The callbacks capture this and references to members of req, so the object must stay where it
  // was built: a copied or moved one would carry callbacks that still write into the old object.
  SpectrumCommandLine() {
    line.app().add_option("FILE", path, "the measured spectrum")->type_name("");
    line.AddValue("--model", "MODEL", "chung-everhart, maxwellian or cst-gamma; repeat or separate by commas (all)",
                  [this](const std::string& v) {
                    try {
                      // Names are appended, so repeated options add up: "--model maxwellian
                      // --model cst-gamma" leaves both in req.models, in that order. Without the
                      // option the list stays empty.
                      for (const std::string& name : fit::SplitNames(v)) {
                        const auto m = models::SpectrumModelFromName(name);
                        if (!m) throw UsageRefused{"unknown model '" + name + "'; use chung-everhart, maxwellian or cst-gamma"};
                        req.models.push_back(*m);
                      }
                    } catch (const fit::ModelFitError& e) {
                      throw UsageRefused{std::string("--model: ") + e.what()};
                    }
                  });
    // Makes the callback for both column options; they differ in the name shown in the message and
    // the field that store sets. Zero, negative numbers and text that is no integer are refused
    // before store runs, so a stored column is at least 1.
    const auto column = [](const char* name, auto store) {
      return [name, store](const std::string& v) {
        const std::optional<int32_t> k = ReadIntField(v);
        if (!k || *k < 1) throw ValueRefused{std::string(name) + ": Please enter a positive integer."};
        store(*k);
      };
    };
    line.AddValue("--column", "K", "the K-th intensity column, 1 the first (1)",
                  column("--column", [this](int k) { read.column = k; }))
        ->group("Data options");
    line.AddValue("--sigma-column", "K", "weigh each point by 1/sigma, sigma from the K-th column after the energy",
                  column("--sigma-column", [this](int k) { read.sigmaColumn = k; }))
        ->group("Data options");
    // The returned callback keeps a reference to target, which therefore has to be a member that
    // outlives parsing, not a local. An option not given leaves its optional empty, which means no
    // limit on that side.
    const auto energy = [](std::optional<double>& target, const char* name) {
      return [&target, name](const std::string& v) {
        const std::optional<double> e = ReadDecimal(v);
        if (!e) throw UsageRefused{std::string(name) + ": expected an energy in eV, not '" + v + "'"};
        target = *e;
      };
    };
    line.AddValue("--from", "E", "use the points from E eV on (the first)", energy(req.from, "--from"))->group("Data options");
    line.AddValue("--to", "E", "use the points up to E eV (the last)", energy(req.to, "--to"))->group("Data options");
    AddEngineOptions(line, req.engine);
    AddFormatOutput(line, json, output);
    AddPlotOptions(line, plot);
  }
};

// The interval list may be shorter than the parameter list, even empty; an index past its end
// means no interval rather than a read out of bounds.
std::optional<fit::Interval> IntervalAt(const fit::EngineResult& e, size_t k) {
  if (k < e.interval.size()) return e.interval[k];
  return std::nullopt;
}

// The keys and their order are what readers of this JSON (export
// --spectrum-json among them) know; numbers as every fit's JSON gives them.
nlohmann::ordered_json Json(const std::string& path, const fit::SpectrumFits& s) {
  using json = nlohmann::ordered_json;
  json j;
  // An ordered_json keeps keys as they were first assigned, so moving one of these assignments
  // changes the output.
  j["data"] = path;
  j["points"] = s.points;
  j["range"] = json::array({s.from, s.to});
  j["data_peak_energy"] = JsonNumber(s.dataPeak);
  j["data_mean_energy"] = JsonNumber(s.dataMean);
  // best is an index into fits, so fits must not be empty here.
  j["best"] = std::string(models::SpectrumModelName(s.fits[s.best].model));
  j["warnings"] = fit::English(s.warnings);
  // Null stands both for an interval that was never computed and for one whose search did not
  // succeed; the key itself is still written.
  const auto interval = [](const std::optional<fit::Interval>& in) {
    return in && in->found ? json::array({in->lo, in->hi}) : json(nullptr);
  };
  json list = json::array();
  for (const fit::SpectrumFitResult& f : s.fits) {
    const fit::EngineResult& e = f.engine;
    json parameters = json::object(), intervals = json::object(), sigma = json::object();
    // names and x run in parallel, and x must hold a value for each name. Interval and sigma may
    // be shorter, so their indexes are checked.
    for (size_t k = 0; k < f.names.size(); ++k) {
      parameters[f.names[k]] = JsonNumber(e.x[k]);
      intervals[f.names[k]] = interval(IntervalAt(e, k));
      sigma[f.names[k]] = JsonNumber(k < e.sigma.size() ? e.sigma[k] : std::nullopt);
    }
    json m;
    m["model"] = std::string(models::SpectrumModelName(f.model));
    m["label"] = std::string(models::SpectrumModelTitle(f.model));
    m["parameters"] = parameters;
    m["interval"] = intervals;
    m["sigma"] = sigma;
    m["at_bound"] = e.atBound;
    m["peak_energy"] = JsonNumber(f.peak);
    m["peak_energy_interval"] = interval(f.peakInterval);
    m["mean_energy"] = JsonNumber(f.mean);
    m["mean_energy_interval"] = interval(f.meanInterval);
    m["mean_energy_in_range"] = JsonNumber(f.meanInRange);
    m["rms"] = JsonNumber(e.rms);
    m["chi2_reduced"] = JsonNumber(ReducedChi2(e));
    m["aic"] = JsonNumber(e.aic);
    m["bic"] = JsonNumber(e.bic);
    m["converged"] = e.converged;
    m["starts"] = e.startsRun;
    m["evaluations"] = e.evaluations;
    m["warnings"] = fit::English(f.warnings);
    list.push_back(std::move(m));
  }
  j["models"] = std::move(list);
  return j;
}

// Gives the figures for reading, leaving out the convergence flag, the starts, the evaluations and
// the at-bound data that Json carries.
std::string Text(const std::string& path, const fit::SpectrumFits& s) {
  std::string out = "spectrum of " + path + ": " + std::to_string(s.points) + " points from " + text::Shortest(s.from) +
                    " to " + text::Shortest(s.to) + " eV\n";
  out += "  data: peak at " + text::Shortest(s.dataPeak) + " eV, mean energy " +
         (s.dataMean ? fit::FixedText(*s.dataMean, 3) + " eV" : std::string("none")) + " (trapezoids)\n";
  for (const std::string& w : fit::English(s.warnings)) out += "  warning: " + w + "\n";
  for (size_t k = 0; k < s.fits.size(); ++k) {
    const fit::SpectrumFitResult& f = s.fits[k];
    const fit::EngineResult& e = f.engine;
    // Fits are numbered from 1 while best counts from 0: best = 0 marks the row "1.". They are
    // listed as they stand in fits, not ranked, so the mark can fall on any row.
    out += "\n" + std::to_string(k + 1) + ". " + std::string(models::SpectrumModelTitle(f.model)) + " (" +
           std::string(models::SpectrumModelName(f.model)) + ")" + (k == s.best ? ", the lowest AIC" : "") + "\n";
    for (size_t j = 0; j < f.names.size(); ++j) {
      std::string row = "  " + f.names[j];
      // Pads to 16 columns, the width of the "peak energy" and "mean energy" labels below, so the
      // values line up: a three-letter name takes 2 + 3 characters and gets 11 spaces. A name over
      // 14 characters would be cut.
      row.resize(16, ' ');
      row += fit::IntervalText(e.x[j], IntervalAt(e, j), j < e.sigma.size() ? e.sigma[j] : std::nullopt);
      // The unit goes by position: the first parameter has to be the amplitude, which is no
      // energy, and those after it energies in eV.
      out += row + (j == 0 ? "" : " eV") + "\n";
    }
    out += "  peak energy   " + fit::IntervalText(f.peak, f.peakInterval, std::nullopt) + " eV\n";
    out += "  mean energy   " + fit::IntervalText(f.mean, f.meanInterval, std::nullopt) + " eV over all energies";
    if (f.meanInRange) out += ", " + fit::FixedText(*f.meanInRange, 3) + " eV over the points' range";
    out += "\n";
    const std::optional<double> red = ReducedChi2(e);
    // The parameter count is fixed text, right for an amplitude and one energy; a model with more
    // parameters needs it changed.
    out += "  rms " + text::Shortest(e.rms) + ", reduced chi2 " + (red ? text::Shortest(*red) : std::string("none")) + ", AIC " +
           fit::FixedText(e.aic, 2) + ", BIC " + fit::FixedText(e.bic, 2) + " (2 parameters)\n";
    for (const std::string& w : fit::English(f.warnings)) out += "  warning: " + w + "\n";
  }
  return out;
}

}  // namespace

int RunSpectrum(const Args& args) {
  SpectrumCommandLine cl;
  if (const std::optional<int> status = cl.line.Parse(args)) return *status;
  // FILE is not marked as required when it is registered, so its absence is caught here.
  if (cl.path.empty()) return cl.line.Refuse("FILE, the measured spectrum, is required");
  // Checked before the file is read, so a bad plot request is refused without waiting for a fit.
  if (const std::string problem = PlotOptionsProblem(cl.plot); !problem.empty()) return cl.line.Refuse(problem);
  try {
    const curves::MeasuredSpectrum spectrum = curves::ReadSpectrumFile(cl.path, cl.read);
    const std::optional<fit::SpectrumFits> fits = fit::FitSpectrum(spectrum, cl.req);
    if (!fits) return kFileFailure;
    // The warnings are said here as well as written in the report, so they are still given when
    // the report goes to a file. Those of a single fit carry its model's title to tell them apart.
    for (const std::string& w : fit::English(fits->warnings)) cl.line.Say(w);
    for (const fit::SpectrumFitResult& f : fits->fits)
      for (const std::string& w : fit::English(f.warnings)) cl.line.Say(std::string(models::SpectrumModelTitle(f.model)) + ": " + w);
    const int written = WriteOutput(cl.output, cl.json ? JsonText(Json(cl.path, *fits)) : Text(cl.path, *fits));
    // A failed report ends the run with its own status and no plot; otherwise the plot's status
    // becomes the command's.
    if (written != kDone || !cl.plot.path) return written;
    return WriteSpectrumPlot(cl.plot, spectrum, *fits);
  } catch (const curves::CurveError& e) {
    return ReportCurveError(cl.line, e);
  } catch (const fit::SpectrumFitError& e) {
    // A spectrum or request the fit cannot take is refused the same way as a bad command line.
    return cl.line.Refuse(e.what());
  } catch (const std::bad_alloc&) {
    // Caught here rather than in main so that the message goes through this command's own line;
    // the status is the one main would give.
    cl.line.Say("Out of memory.");
    return kFileFailure;
  }
}

// Builds a complete command line just for its text, so the manual describes the same options that
// RunSpectrum parses.
std::string SpectrumHelp() { return SpectrumCommandLine().line.Help(); }

}  // namespace zelvor::cli
