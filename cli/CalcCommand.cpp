// zelvor-cli calc: one calculation of the main form, printed as its saved
// report, its screen report, CSV or JSON.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CalcOptions.h"
#include "cli/Commands.h"
#include "io/AtomicFile.h"
#include "model/FieldText.h"
#include "model/Sweep.h"
#include "report/PointsCsv.h"
#include "report/Report.h"
#include "text/Cp1251.h"

namespace zelvor::cli {

namespace {

enum class Format { File, Screen, Csv, Json };

struct CalcRequest {
  EmissionParams params;
  Format format = Format::File;
  std::optional<std::string> output;
  unsigned threads = 0;  // every core
  bool help = false;
};

// More threads than this only cost start-up time; the points are the same for any count.
constexpr int32_t kMaxThreads = 256;

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: zelvor-cli calc [options]\n"
      "Computes the coefficient of true secondary emission over the energy sweep,\n"
      "as the main form's \"Calculate\" does, and prints it.\n"
      "\n",
      to);
  std::fputs(CalcOptionsUsage(), to);
  std::fputs(
      "  --format FORMAT    file (the bytes a saved report holds; the default), screen,\n"
      "                     csv or json\n"
      "  --output PATH      write to PATH, replacing it whole, instead of standard output\n"
      "  --threads K        threads for the sweep (every core); the output is the same\n"
      "  --help             this text\n"
      "Exit status: 0 done, 1 out of memory or the output could not be written,\n"
      "2 bad usage or a value the form would refuse.\n",
      to);
}

[[noreturn]] void UsageFailure(const std::string& message) {
  std::fprintf(stderr, "zelvor-cli calc: %s (see zelvor-cli calc --help)\n", message.c_str());
  throw UsageError{2};
}

// Splits "--name=value" or takes the next word as the value.
std::string_view OwnValue(const Args& args, size_t& i, std::string_view name) {
  const std::string_view word = args[i];
  if (word.size() > name.size() && word[name.size()] == '=') return word.substr(name.size() + 1);
  if (i + 1 >= args.size()) UsageFailure("option '" + std::string(name) + "' needs a value");
  return args[++i];
}

bool IsOption(std::string_view word, std::string_view name) {
  return word == name || (word.size() > name.size() && word.substr(0, name.size()) == name &&
                          word[name.size()] == '=');
}

CalcRequest ParseRequest(const Args& args) {
  CalcRequest req;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (TakeCalcOption(args, i, req.params)) continue;
    if (word == "--help" || word == "-h") {
      req.help = true;  // whatever follows
      return req;
    } else if (IsOption(word, "--format")) {
      const std::string_view v = OwnValue(args, i, "--format");
      if (v == "file") req.format = Format::File;
      else if (v == "screen") req.format = Format::Screen;
      else if (v == "csv") req.format = Format::Csv;
      else if (v == "json") req.format = Format::Json;
      else UsageFailure("unknown format '" + std::string(v) + "'; use file, screen, csv or json");
    } else if (IsOption(word, "--output")) {
      const std::string_view v = OwnValue(args, i, "--output");
      if (v.empty()) UsageFailure("option '--output' needs a path");
      req.output = std::string(v);
    } else if (IsOption(word, "--threads")) {
      const std::optional<int32_t> k = ReadIntField(OwnValue(args, i, "--threads"));
      if (!k || *k < 1) {
        std::fputs("--threads: Please enter a positive integer.\n", stderr);
        throw UsageError{2};
      }
      req.threads = static_cast<unsigned>(std::min(*k, kMaxThreads));
    } else if (word.substr(0, 1) == "-") {
      UsageFailure("unknown option '" + std::string(word) + "'");
    } else {
      UsageFailure("unexpected argument '" + std::string(word) + "'");
    }
  }
  return req;
}

// The shortest text that reads back as the same float; non-finite values as strings.
void AppendJsonFloat(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "\"nan\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"inf\"" : "\"-inf\"";
  } else {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
  }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string JsonText(const EmissionParams& p, const std::vector<ResultPoint>& points) {
  std::string out;
  out.reserve(300 + p.m_material.size() * 6 + points.size() * 48);
  const auto field = [&out](const char* name, float v) {
    out += '"';
    out += name;
    out += "\": ";
    AppendJsonFloat(out, v);
    out += ", ";
  };
  out += "{\"parameters\": {";
  field("Ep0", p.m_Ep0);
  field("EpN", p.m_EpN);
  out += "\"N\": " + ShowIntField(p.m_N) + ", ";
  field("Eo", p.m_Eo);
  field("Ef", p.m_Ef);
  field("W", p.m_W);
  field("phase", p.m_phase);
  out += "\"iterations\": " + ShowIntField(p.m_iterations) + ", ";
  out += "\"material\": ";
  AppendJsonString(out, Cp1251ToUtf8(p.m_material));
  out += "}, \"points\": [";
  for (size_t k = 0; k < points.size(); ++k) {
    if (k) out += ", ";
    out += "{\"energy\": ";
    AppendJsonFloat(out, points[k].energy);
    out += ", \"coefficient\": ";
    AppendJsonFloat(out, points[k].coeff);
    out += '}';
  }
  out += "]}\n";
  return out;
}

std::string Render(const CalcRequest& req, const std::vector<ResultPoint>& points) {
  switch (req.format) {
    case Format::File:
      return FileReportBytes(ComposeCalculationReport(req.params, points).file);
    case Format::Screen:
      return ComposeCalculationReport(req.params, points).screen;
    case Format::Csv:
      return PointsCsv(points);
    case Format::Json:
      return JsonText(req.params, points);
  }
  return {};
}

int Emit(const CalcRequest& req, const std::string& bytes) {
  if (req.output) {
    const WriteOutcome outcome = WriteFileAtomically(*req.output, bytes);
    if (!outcome.ok()) {
      std::fprintf(stderr, "zelvor-cli: %s\n", outcome.reason.c_str());
      return 1;
    }
    return 0;
  }
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  if (written != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zelvor-cli: cannot write the standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int RunCalc(const Args& args) {
  CalcRequest req;
  try {
    req = ParseRequest(args);
  } catch (const UsageError& e) {
    return e.status;
  }
  if (req.help) {
    PrintUsage(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  std::string bytes;
  try {
    SweepOptions options;
    options.threads = req.threads;
    const std::optional<SweepResult> result = RunSweep(req.params, SweepState{}, options);
    if (!result) return 1;  // nothing cancels here
    bytes = Render(req, result->points);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.\n", stderr);
    return 1;
  }
  return Emit(req, bytes);
}

}  // namespace zelvor::cli
