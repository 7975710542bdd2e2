/*
 * Builds the about box entirely from its dialog resource.
 */
#include "app/AboutDlg.h"

#include "resources/Resources.h"

namespace zelvor {

// Passes no parent, unlike the main form's constructor.
CAboutDlg::CAboutDlg() : CDialog(DialogResource(IDD_ABOUTBOX)) {}

}  // namespace zelvor
