#include "platform/App.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStyleFactory>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zelvor {
namespace {

CWinApp* g_app = nullptr;

// Prints the main window's caption and geometry once it has been shown, for
// the test that starts the real program under an X server.
class ShownReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !m_done) {
      if (CDialog* main = AfxGetMainWnd(); main && main->Window() == watched) {
        m_done = true;
        QTimer::singleShot(300, this, [main] {
          if (QDialog* w = main->Window()) {
            const QRect g = w->frameGeometry();
            std::printf("shown: %s | %dx%d+%d+%d\n", w->windowTitle().toStdString().c_str(), g.width(), g.height(),
                        g.x(), g.y());
            std::fflush(stdout);
          }
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool m_done = false;
};

}  // namespace

CWinApp::CWinApp() { g_app = this; }
CWinApp::~CWinApp() {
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
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator.release();
}

int AfxWinMain(int argc, char** argv) {
  QApplication qt(argc, argv);
  InstallQtTranslations(QLocale::system());
  UseCNumbers();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  ShownReporter reporter;
  if (std::getenv("ZELVOR_PRINT_SHOWN_WINDOW")) qt.installEventFilter(&reporter);
  if (!app->InitInstance()) return app->ExitInstance();
  return app->ExitInstance();
}

}  // namespace zelvor
