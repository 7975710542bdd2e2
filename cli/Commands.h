#pragma once
// The subcommands of zelvor-cli. Each takes the words after its name and
// returns the process exit status (the table is in cli/CommandLine.h).
#include <string>
#include <vector>

namespace zelvor::cli {

using Args = std::vector<std::string>;

// What a command of the quick-starting program returns when the whole
// program must run it (PNG output); never an exit status.
inline constexpr int kWholeProgram = -1;

int RunCalc(const Args& args);
int RunPlot(const Args& args);
int RunPicture(const Args& args);
int RunCurve(const Args& args);
int RunFit(const Args& args);
int RunCompare(const Args& args);
int RunExport(const Args& args);
int RunSpectrum(const Args& args);

// Each command's --help without the exit-status table, for the whole manual.
std::string CalcHelp();
std::string PlotHelp();
std::string PictureHelp();
std::string CurveHelp();
std::string FitHelp();
std::string CompareHelp();
std::string ExportHelp();
std::string SpectrumHelp();

}  // namespace zelvor::cli
