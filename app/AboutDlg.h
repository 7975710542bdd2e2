#pragma once
// The about box: template 100, no data and no handlers of its own.
#include "platform/Dialog.h"

namespace zelvor {

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

}  // namespace zelvor
