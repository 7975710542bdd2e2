#pragma once
// The screen and file renderings of every calculation. Both are CP1251 byte
// strings that only grow: the screen text ends its lines with CR LF, the file
// text with a bare CR and frames its table with rules of 61 dashes.
#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "model/Params.h"

namespace zelvor {

struct ReportTexts {
  std::string screen;  // CP1251 bytes
  std::string file;    // CP1251 bytes
};

// The "***" line, the parameter block and the column headers, to both texts.
void AppendReportHead(ReportTexts& r, const EmissionParams& p);
// One table row for the point (Ep, K), to both texts: each number's text cut
// to 6 characters (7 for a negative coefficient) with its blanks doubled; an
// infinite or NaN value fills exactly those columns.
void AppendReportRow(ReportTexts& r, float Ep, float K);
// The closing rule, without a line end, to the file text only.
void AppendReportTail(ReportTexts& r);

// Everything one calculation appends: head, a row per point, tail, the rows
// composed on up to `threads` threads (0: every core).
ReportTexts ComposeCalculationReport(const EmissionParams& p, std::span<const ResultPoint> points,
                                     unsigned threads = 0);

// Appends the same to the screen and file texts. Either both grow, or
// neither changes: when memory runs out (std::bad_alloc is thrown) or when
// `cancel` is set (false is returned).
bool AppendCalculationReport(std::string& screen, std::string& file, const EmissionParams& p,
                             std::span<const ResultPoint> points, unsigned threads = 0,
                             const std::atomic<bool>* cancel = nullptr);

// The bytes a saved file holds for this file report (an LF becomes CR LF, as text mode writes).
std::string FileReportBytes(std::string_view fileReport);

}  // namespace zelvor
