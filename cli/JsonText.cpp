/*
 * Builds JSON by appending to a string the caller owns. The two object writers, for parameters and
 * characteristics, emit keys and braces themselves and pass each value to the number and string
 * functions. Those add no separators, so commas and the order of keys are settled only in the
 * object writers.
 */
#include "cli/JsonText.h"

#include <charconv>
#include <cmath>

#include "model/Converged.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"
#include "text/NumberText.h"

namespace zelvor::cli {

void AppendShortest(std::string& out, float value) { out += text::Shortest(value); }

void AppendJsonFloat(std::string& out, float value) {
  if (std::isfinite(value)) {
    AppendShortest(out, value);
  } else {
    out += '"';
    AppendShortest(out, value);
    out += '"';
  }
}

void AppendJsonDouble(std::string& out, double value) {
  // Both branches use this text; only the quotes differ, because a bare inf or nan would make the
  // whole document unparsable.
  const std::string text = ConvergedNumberText(value);
  if (std::isfinite(value)) {
    out += text;
  } else {
    out += '"';
    out += text;
    out += '"';
  }
}

// An engaged optional that holds infinity still gives the quoted text; null means only that there
// is no value.
void AppendJsonDouble(std::string& out, const std::optional<double>& value) {
  if (value)
    AppendJsonDouble(out, *value);
  else
    out += "null";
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

void AppendJsonParameters(std::string& out, const EmissionParams& p) {
  // Ends with a comma and a blank, so another member must follow; material comes last and closes
  // the object.
  const auto field = [&out](const char* name, float v) {
    out += '"';
    out += name;
    out += "\": ";
    AppendJsonFloat(out, v);
    out += ", ";
  };
  out += '{';
  field("Ep0", p.m_Ep0);
  field("EpN", p.m_EpN);
  out += "\"N\": " + ShowIntField(p.m_N) + ", ";
  field("Eo", p.m_Eo);
  field("Ef", p.m_Ef);
  field("W", p.m_W);
  field("phase", p.m_phase);
  out += "\"iterations\": " + ShowIntField(p.m_iterations) + ", ";
  out += "\"material\": ";
  // The material is held in code page 1251, while AppendJsonString copies high bytes as they are
  // and so needs UTF-8.
  AppendJsonString(out, Cp1251ToUtf8(p.m_material));
  out += '}';
}

void AppendJsonCharacteristics(std::string& out, const std::optional<curves::Characteristics>& c) {
  out += "{\"dmax\": ";
  AppendJsonDouble(out, c ? std::optional<double>(c->dmax) : std::nullopt);
  out += ", \"Epmax\": ";
  AppendJsonDouble(out, c ? std::optional<double>(c->Epmax) : std::nullopt);
  out += ", \"E1\": ";
  // E1 and E2 may be missing even when c is present, so null appears in either case.
  AppendJsonDouble(out, c ? c->E1 : std::nullopt);
  out += ", \"E2\": ";
  AppendJsonDouble(out, c ? c->E2 : std::nullopt);
  out += ", \"max_at_end\": ";
  out += !c ? "null" : c->maxAtEnd ? "true" : "false";
  // A model's points carry how far the rounding lets them move; a sampled
  // curve's have none.
  if (c && c->EpmaxResolution > 0) {
    out += ", \"Epmax_resolution\": ";
    AppendJsonDouble(out, c->EpmaxResolution);
    out += ", \"E1_resolution\": ";
    AppendJsonDouble(out, c->E1Resolution);
    out += ", \"E2_resolution\": ";
    AppendJsonDouble(out, c->E2Resolution);
  }
  out += '}';
}

}  // namespace zelvor::cli
