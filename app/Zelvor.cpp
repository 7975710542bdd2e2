#include "app/Zelvor.h"

#include "app/ZelvorDlg.h"

namespace zelvor {

bool CZelvorApp::InitInstance() {
  Enable3dControlsStatic();
  CZelvorDlg dlg(nullptr);
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The form has closed: end the application rather than run a message loop.
  return false;
}

}  // namespace zelvor
