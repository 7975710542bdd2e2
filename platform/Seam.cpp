#include "platform/Seam.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/App.h"
#include "platform/Dialog.h"
#include "platform/FileListModel.h"
#include "platform/WidgetText.h"

namespace zelvor {
namespace {

class QtSeam : public ModalSeam {
 public:
  int ShowMessageBox(const MessageBoxRequest& r, QWidget* owner) override {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.icon) {
      case BoxIcon::Warning: icon = QMessageBox::Warning; break;
      case BoxIcon::Information: icon = QMessageBox::Information; break;
      case BoxIcon::Error: icon = QMessageBox::Critical; break;
      case BoxIcon::None: break;
    }
    QMessageBox box(icon, FromUtf8(r.caption), FromUtf8(r.text), QMessageBox::Ok, owner);
    if (!r.detail.empty()) box.setInformativeText(FromUtf8(r.detail));
    box.exec();
    return IDOK;
  }

  std::optional<std::string> RunFileDialog(const FileDialogRequest& r, QWidget* owner) override {
    QFileDialog fd(owner);
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setProxyModel(new FileListModel(&fd));
    fd.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    fd.setFileMode(!r.save && r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!r.overwritePrompt) fd.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const FileFilter& f : r.filters) {
      const QString d = FromUtf8(f.description), p = FromUtf8(f.pattern);
      // Qt reads the patterns from the parentheses of the description.
      filters << (d.contains(QLatin1Char('(') + p + QLatin1Char(')')) ? d : d + QStringLiteral(" (") + p + u')');
    }
    if (!filters.isEmpty()) fd.setNameFilters(filters);
    if (!r.defaultExt.empty()) fd.setDefaultSuffix(FromUtf8(r.defaultExt));
    if (!r.initialFolder.empty()) fd.setDirectory(FromUtf8(r.initialFolder));
    if (!r.initialName.empty()) fd.selectFile(FromUtf8(r.initialName));
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return std::nullopt;
    return ToUtf8(fd.selectedFiles().front());
  }

  int RunDialog(CDialog& dialog) override { return ExecDialog(dialog); }
};

ModalSeam* g_installed = nullptr;

}  // namespace

ModalSeam& CurrentSeam() {
  static QtSeam qt;
  return g_installed ? *g_installed : qt;
}

QWidget* ModalOwner(CDialog* parent) {
  if (parent && parent->Window()) return parent->Window();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (CDialog* handling = HandlingDialog(); handling && handling->Window() && handling->Window()->isVisible())
    return handling->Window();
  if (CDialog* main = AfxGetMainWnd(); main && main != parent && main->Window()) return main->Window();
  return QApplication::activeWindow();
}

ScopedSeam::ScopedSeam(ModalSeam& seam) : m_previous(g_installed) { g_installed = &seam; }
ScopedSeam::~ScopedSeam() { g_installed = m_previous; }

}  // namespace zelvor
