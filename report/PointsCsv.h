#pragma once
// The result points as CSV: a header "energy,coefficient", then one line per
// point, each value "%.9g" of the float widened to double (so it reads back as
// the same float) in the C format whatever the locale, non-finite values as
// "inf", "-inf" and "nan", lines ended by LF. The batch command and the graph
// window's export write the same bytes.
#include <charconv>
#include <cmath>
#include <span>
#include <string>

#include "model/Params.h"

namespace zelvor {

inline void AppendCsvValue(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "nan";  // to_chars would spell a negative NaN "-nan"
    return;
  }
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 9);
  out.append(buf, r.ptr);
}

inline std::string PointsCsv(std::span<const ResultPoint> points) {
  std::string out = "energy,coefficient\n";
  out.reserve(out.size() + points.size() * 34);
  for (const ResultPoint& pt : points) {
    AppendCsvValue(out, pt.energy);
    out += ',';
    AppendCsvValue(out, pt.coeff);
    out += '\n';
  }
  return out;
}

}  // namespace zelvor
