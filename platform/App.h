#pragma once
// The application object: one per process, constructed statically; the
// platform runs its InitInstance inside a QApplication.
#include "platform/Dialog.h"

class QLocale;
class QTranslator;

namespace zelvor {

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // False ends the application.
  virtual bool InitInstance() { return false; }
  virtual int ExitInstance() { return 0; }
  // The look of the controls: Fusion, the same everywhere, unless the user
  // asked for a style ("-style Windows", QT_STYLE_OVERRIDE).
  void Enable3dControlsStatic();

  CDialog* m_pMainWnd = nullptr;
};

// Whether the command line ("-style name", "-style=name", also with "--")
// or a non-empty QT_STYLE_OVERRIDE (`styleOverride`) asks for a style.
bool StyleAsked(int argc, char** argv, const char* styleOverride);
// Records that answer for Enable3dControlsStatic; AfxWinMain does so.
void AskForStyle(bool asked);

CWinApp* AfxGetApp();
CDialog* AfxGetMainWnd();

// Numbers are formatted and parsed in the C locale, whatever the process's
// locale is: QApplication adopts the environment's, so this comes after it.
void UseCNumbers();

// Installs Qt's own translations (qtbase: the file dialogs' and the standard
// buttons' texts) for `language` from Qt's translations folder. Returns the
// installed translator, owned by the application, or null when there is
// none for that language: Qt's English then stays, and nothing is said.
QTranslator* InstallQtTranslations(const QLocale& language);
// The program speaks Russian only, so Qt's own texts are Russian too, whatever
// the system's locale is (under LANG=C a file dialog would say "Look in:"
// beside a Russian filter).
QTranslator* InstallProgramTranslations();

// The process's body: QApplication with Qt's Russian translations and the C
// locale for numbers, then the application object's InitInstance.
int AfxWinMain(int argc, char** argv);

}  // namespace zelvor
