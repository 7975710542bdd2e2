#include <cstdlib>

#include "app/Zelvor.h"
#include "fit/SolverLog.h"
#include "io/OwnedTemporaries.h"

// The one application object of the process.
zelvor::CZelvorApp theApp;

int main(int argc, char** argv) {
  zelvor::fit::QuietSolverLog();
  // A save under way when the program ends, by a signal, by quitting or by
  // an exit deep in Qt, leaves no hidden partial file beside its target.
  zelvor::RemoveTemporariesOnSignals();
  std::atexit(zelvor::RemoveOwnedTemporaries);
  return zelvor::AfxWinMain(argc, argv);
}
