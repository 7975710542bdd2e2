// zelvor-cli: the calculator's cores without a window.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "io/OwnedTemporaries.h"
#if !ZELVOR_CLI_QUICK
#include "fit/SolverLog.h"
#endif

namespace {

using namespace zelvor::cli;

constexpr const char* kUsage =
    "Usage: zelvor-cli calc [options]\n"
    "  or:  zelvor-cli plot [options] --output FILE.png\n"
    "  or:  zelvor-cli picture FILE.gif [options]\n"
    "  or:  zelvor-cli curve FILE [options]\n"
    "  or:  zelvor-cli fit --data FILE [options]\n"
    "  or:  zelvor-cli compare --data FILE [options]\n"
    "  or:  zelvor-cli export --model NAME [options] --format F --output PATH\n"
    "  or:  zelvor-cli spectrum FILE [options]\n"
    "  or:  zelvor-cli COMMAND --help\n"
    "  or:  zelvor-cli --help | --version\n"
    "Computes the coefficient of true secondary electron emission of a solid over a sweep\n"
    "of primary energies, as the Zelvor window does, plots it and decodes GIF pictures;\n"
    "reads measured yield curves and fits the model's parameters to them.\n"
    "\n"
    "Commands:\n"
    "  calc                  compute a sweep and print its report\n"
    "  plot                  draw the plot of a sweep or of measured points\n"
    "  picture               decode a GIF picture\n"
    "  curve                 the number of points, range and characteristic points of a\n"
    "                        measured curve\n"
    "  fit                   fit W, Ef, phase and Eo to a measured curve\n"
    "  compare               fit the theory and the reference models to a measured curve,\n"
    "                        ranked by AIC\n"
    "  export                write a model's curve or parameters for a simulation code\n"
    "  spectrum              fit the emission spectrum models to a measured spectrum of\n"
    "                        emitted-electron energies\n";

#if !ZELVOR_CLI_QUICK
// The whole manual in one text: the manual page is made from it.
void PrintManual() {
  std::fputs(kUsage, stdout);
  for (const std::string& help : {CalcHelp(), PlotHelp(), PictureHelp(), CurveHelp(), FitHelp(), CompareHelp(), ExportHelp(), SpectrumHelp()}) {
    std::fputs("\n", stdout);
    std::fputs(help.c_str(), stdout);
  }
  std::fputs("\n", stdout);
  std::fputs(kExitStatusHelp, stdout);
}
#endif

#if ZELVOR_CLI_QUICK
// The whole program, beside this one in the build tree or under libexec
// where it is installed; found from this program's own path, never from
// the environment or the working folder.
int HandOver(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    Say("cannot find the whole program: " + error.message());
    return kFileFailure;
  }
  const std::filesystem::path places[] = {self.parent_path() / "zelvor-cli-full",
                                          self.parent_path() / ZELVOR_LIBEXEC_FROM_BINDIR / "zelvor-cli-full"};
  std::fflush(stdout);
  int failure = ENOENT;
  for (const std::filesystem::path& whole : places) {
    execv(whole.c_str(), argv);
    if (errno != ENOENT) failure = errno;
  }
  Say("cannot start " + ShownName(places[1].lexically_normal().string()) + ": " + std::strerror(failure));
  return kFileFailure;
}
#endif

int Run(const std::string& command, const Args& args) {
  if (command == "--version") {
    std::fputs("zelvor-cli " ZELVOR_VERSION "\n", stdout);
    return kDone;
  }
  if (command == "calc") return RunCalc(args);
  if (command == "picture") return RunPicture(args);
  if (command == "curve") return RunCurve(args);
#if ZELVOR_CLI_QUICK
  // Loading Qt's and Ceres' libraries takes most of a short run: this
  // program has none of them and hands on what needs them.
  return kWholeProgram;
#else
  if (command == "--help" || command == "-h" || command == "help") {
    PrintManual();
    return kDone;
  }
  if (command == "plot") return RunPlot(args);
  if (command == "fit") return RunFit(args);
  if (command == "compare") return RunCompare(args);
  if (command == "export") return RunExport(args);
  if (command == "spectrum") return RunSpectrum(args);
  Say("unknown command " + QuotedName(command) + " (see zelvor-cli --help)");
  return kBadUsage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupted write leaves no hidden partial file beside its output.
  zelvor::RemoveTemporariesOnSignals();
#if !ZELVOR_CLI_QUICK
  zelvor::fit::QuietSolverLog();
#endif
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kBadUsage;
  }
  int status = kDone;
  try {
    status = Run(argv[1], Args(argv + 2, argv + argc));
#if ZELVOR_CLI_QUICK
    if (status == kWholeProgram) return HandOver(argv);
#endif
  } catch (const std::bad_alloc&) {
    // As the form reports a failed allocation.
    Say("Out of memory.");
    status = kFileFailure;
  } catch (const std::exception& e) {
    Say(e.what());
    status = kFileFailure;
  }
  // Whatever a command printed must have reached its reader.
  const int flushed = FinishStandardOutput();
  return status != kDone ? status : flushed;
}
