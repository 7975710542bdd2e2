#include "app/Zelvor.h"

// The one application object of the process.
zelvor::CZelvorApp theApp;

int main(int argc, char** argv) { return zelvor::AfxWinMain(argc, argv); }
