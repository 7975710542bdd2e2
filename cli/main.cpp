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
    "       zelvor-cli COMMAND --help      the options of one command\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  const zelvor::cli::Args args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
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
