#include <cstdio>

#include "cli/Commands.h"

namespace zelvor::cli {

int RunCalc(const Args&) {
  std::fputs("zelvor-cli: not built yet\n", stderr);
  return 2;
}

}  // namespace zelvor::cli
