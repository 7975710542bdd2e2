/*
 * Registers the application object and runs the process around it. The CWinApp constructor stores
 * itself in g_app, where AfxWinMain finds it once Qt, the translations and the number locale are
 * set up. The style request passes through g_styleAsked to Enable3dControlsStatic, so it has to be
 * recorded before that is called.
 */
#include "platform/App.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStyleFactory>
#include <clocale>
#include <cstdlib>
#include <string_view>
#include <memory>

namespace zelvor {
namespace {

CWinApp* g_app = nullptr;
bool g_styleAsked = false;

}  // namespace

CWinApp::CWinApp() { g_app = this; }
CWinApp::~CWinApp() {
  // Clears the pointer only for the registered object: one constructed later has replaced it and
  // stays registered.
  if (g_app == this) g_app = nullptr;
}

void CWinApp::Enable3dControlsStatic() {
  if (g_styleAsked) return;
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
}

bool StyleAsked(int argc, char** argv, const char* styleOverride) {
  if (styleOverride && *styleOverride) return true;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string_view a = argv[i];
    // "--style=x" is matched as "-style=x"; a bare "-style" as the last argument names no style
    // and does not count.
    if (a.starts_with("--")) a.remove_prefix(1);
    // Qt takes "-style name" and "-style=name".
    if (a == "-style" ? i + 1 < argc : a.starts_with("-style=")) return true;
  }
  return false;
}

void AskForStyle(bool asked) { g_styleAsked = asked; }

CWinApp* AfxGetApp() { return g_app; }
CDialog* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

void UseCNumbers() {
  std::setlocale(LC_NUMERIC, "C");
  // The C runtime and Qt keep separate default locales, so both are set.
  QLocale::setDefault(QLocale::c());
}

QTranslator* InstallQtTranslations(const QLocale& language) {
  // On an early return the unique_ptr deletes the translator; after release its parent, the
  // application, owns it.
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator.release();
}

QTranslator* InstallProgramTranslations() { return InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)); }

int AfxWinMain(int argc, char** argv) {
  // QApplication takes "-style" out of the arguments: seen before it does.
  AskForStyle(StyleAsked(argc, argv, std::getenv("QT_STYLE_OVERRIDE")));
  QApplication qt(argc, argv);
  InstallProgramTranslations();
  UseCNumbers();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  // No event loop is started here, so a window meant to stay up has to be run from within
  // InitInstance.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->ExitInstance();
}

}  // namespace zelvor
