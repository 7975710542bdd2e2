/*
 * Carries out modal requests with Qt windows, unless another seam is installed. Callers reach a
 * seam through CurrentSeam, which reads one global pointer; ScopedSeam sets that pointer and puts
 * the former one back. A file request becomes a QFileDialog whose answer is a path and a filter
 * index. A seam that only implements RunFileDialog gets its index from the path's suffix instead.
 */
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
    // Ok is the only button, so closing the box in another way gives the same result.
    return IDOK;
  }

  std::optional<std::string> RunFileDialog(const FileDialogRequest& r, QWidget* owner) override {
    std::optional<FileChoice> chosen = ChooseFile(r, owner);
    if (!chosen) return std::nullopt;
    return std::move(chosen->path);
  }

  std::optional<FileChoice> ChooseFile(const FileDialogRequest& r, QWidget* owner) override {
    QFileDialog fd(owner);
    fd.setOption(QFileDialog::DontUseNativeDialog);
    // A proxy model works only in Qt's own dialog, hence the option above. The dialog is the
    // model's parent and deletes it.
    fd.setProxyModel(new FileListModel(&fd));
    fd.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // When saving, fileMustExist is ignored, since a new name must be allowed.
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
    // A name typed without a suffix gets the chosen filter's, before the overwrite prompt sees it.
    QObject::connect(&fd, &QFileDialog::filterSelected, &fd, [&fd, &filters, &r](const QString& chosen) {
      const qsizetype k = filters.indexOf(chosen);
      if (k < 0 || static_cast<size_t>(k) >= r.filters.size()) return;
      const std::string& pattern = r.filters[static_cast<size_t>(k)].pattern;
      // Only a single plain suffix is taken: "*.txt" gives "txt", while "*.*" or "*.jpg *.png"
      // leaves the default suffix as it was.
      if (pattern.rfind("*.", 0) == 0 && pattern.find_first_of(" ;*", 2) == std::string::npos)
        fd.setDefaultSuffix(FromUtf8(pattern.substr(2)));
    });
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return std::nullopt;
    // The index is -1 when the request had no filters.
    return FileChoice{ToUtf8(fd.selectedFiles().front()), static_cast<int>(filters.indexOf(fd.selectedNameFilter()))};
  }

  int RunDialog(CDialog& dialog) override { return ExecDialog(dialog); }
};

ModalSeam* g_installed = nullptr;

}  // namespace

int FilterMatchingPath(const std::vector<FileFilter>& filters, const std::string& path) {
  // Searching for the slash too keeps a dot in a folder name from passing as a suffix:
  // "/a.b/report" stops at the slash and gives -1.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return -1;
  const QString suffix = FromUtf8(path.substr(dot)).toLower();
  for (size_t k = 0; k < filters.size(); ++k) {
    // Case is ignored: "/a/LIST.TXT" yields ".txt", which "*.txt" matches. "*.*" matches no
    // ordinary suffix, because the rest of the pattern is compared literally.
    for (const QString& p : FromUtf8(filters[k].pattern).split(u' ', Qt::SkipEmptyParts))
      if (p.startsWith(u'*') && p.mid(1).toLower() == suffix) return static_cast<int>(k);
  }
  return -1;
}

std::optional<ModalSeam::FileChoice> ModalSeam::ChooseFile(const FileDialogRequest& request, QWidget* owner) {
  std::optional<std::string> path = RunFileDialog(request, owner);
  if (!path) return std::nullopt;
  // The filter is worked out before the path is moved from.
  const int filter = FilterMatchingPath(request.filters, *path);
  return FileChoice{std::move(*path), filter};
}

ModalSeam& CurrentSeam() {
  static QtSeam qt;
  return g_installed ? *g_installed : qt;
}

QWidget* ModalOwner(CDialog* parent) {
  if (parent && parent->Window()) return parent->Window();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // A handler may run while its dialog is hidden, and a hidden window is passed over as owner.
  if (CDialog* handling = HandlingDialog(); handling && handling->Window() && handling->Window()->isVisible())
    return handling->Window();
  if (CDialog* main = AfxGetMainWnd(); main && main != parent && main->Window()) return main->Window();
  return QApplication::activeWindow();
}

// The seam is not owned and must outlive this object. Nested objects must end in reverse order, or
// a pointer to a seam already left would be restored.
ScopedSeam::ScopedSeam(ModalSeam& seam) : m_previous(g_installed) { g_installed = &seam; }
ScopedSeam::~ScopedSeam() { g_installed = m_previous; }

}  // namespace zelvor
