#pragma once
// The Qt widgets behind a CDialog. Internal to the platform layer.
#include <QDialog>
#include <QWidget>
#include <map>

#include "platform/DialogUnits.h"

class QMenuBar;
class QMenu;

namespace zelvor {

class CDialog;

// The client area: controls live here, paint and size messages come from here.
class ClientArea : public QWidget {
 public:
  ClientArea(CDialog& dialog, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CDialog& m_dialog;
};

class DialogWindow : public QDialog {
 public:
  DialogWindow(CDialog& dialog, QWidget* owner, Qt::WindowFlags flags);

  CDialog& m_dialog;
  ClientArea* m_client = nullptr;
  QMenuBar* m_menuBar = nullptr;
  QMenu* m_systemMenu = nullptr;
  std::map<int, QWidget*> m_controls;
  std::map<unsigned, QAction*> m_menuCommands;
  DialogBaseUnits m_units;
  bool m_ending = false;

 protected:
  void reject() override;
  void accept() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zelvor
