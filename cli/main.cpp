// zelvor-cli: the calculator's cores without a window.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: zelvor-cli calc [options]      compute a sweep and print its report\n"
    "       zelvor-cli plot [options]      draw the plot of a sweep or of measured points\n"
    "       zelvor-cli picture FILE.gif    decode a GIF picture\n"
    "       zelvor-cli COMMAND --help      the options of one command\n"
    "       zelvor-cli --version\n"
    "Exit status: 0 done, 1 out of memory or a file could not be read or written,\n"
    "2 bad usage or a value the form would refuse.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  const zelvor::cli::Args args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    // The whole manual in one text: the manual page is made from it.
    std::fputs(kUsage, stdout);
    for (auto run : {zelvor::cli::RunCalc, zelvor::cli::RunPlot, zelvor::cli::RunPicture}) {
      std::fputs("\n", stdout);
      std::fflush(stdout);
      run({"--help"});
    }
    std::fflush(stdout);
    return 0;
  }
  if (command == "--version") {
    std::puts("zelvor-cli " ZELVOR_VERSION);
    return 0;
  }
  try {
    if (command == "calc") return zelvor::cli::RunCalc(args);
    if (command == "plot") return zelvor::cli::RunPlot(args);
    if (command == "picture") return zelvor::cli::RunPicture(args);
  } catch (const std::bad_alloc&) {
    // As the form reports a failed allocation.
    std::fputs("Out of memory.\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvor-cli: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "zelvor-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
