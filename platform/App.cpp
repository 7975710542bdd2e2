/*
 * Keeps a pointer to the application object and runs that object inside a QApplication. The object
 * registers itself in its constructor, so it has to exist before AfxWinMain asks for it; without
 * one the process ends with 1.
 */
#include "platform/App.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStyleFactory>
#include <clocale>
#include <memory>

namespace zelvor {
namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp() { g_app = this; }
CWinApp::~CWinApp() {
  // An object constructed later has taken the pointer over and must keep it.
  if (g_app == this) g_app = nullptr;
}

void CWinApp::Enable3dControlsStatic() {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
}

CWinApp* AfxGetApp() { return g_app; }
CDialog* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

void UseCNumbers() {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

QTranslator* InstallQtTranslations(const QLocale& language) {
  // Until release() below, a failed load or install deletes the translator; after it, the parent
  // application owns it.
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator.release();
}

QTranslator* InstallProgramTranslations() { return InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)); }

int AfxWinMain(int argc, char** argv) {
  QApplication qt(argc, argv);
  InstallProgramTranslations();
  UseCNumbers();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  // No event loop is started here, so a dialog has to run its own within InitInstance.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->ExitInstance();
}

}  // namespace zelvor
