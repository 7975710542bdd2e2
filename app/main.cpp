#include "app/Zelvor.h"
#include "fit/SolverLog.h"

// The one application object of the process.
zelvor::CZelvorApp theApp;

int main(int argc, char** argv) {
  zelvor::fit::QuietSolverLog();
  return zelvor::AfxWinMain(argc, argv);
}
