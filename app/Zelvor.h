#pragma once
// The application object: runs the main form modally and ends with it.
#include "platform/App.h"

namespace zelvor {

class CZelvorApp : public CWinApp {
 public:
  bool InitInstance() override;
};

}  // namespace zelvor
