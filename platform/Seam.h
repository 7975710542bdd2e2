#pragma once
// Every modal interaction of the program passes through one seam: message
// boxes, file dialogs and the modal run of a dialog. The program installs
// nothing and gets real Qt windows; a test installs an answering seam
// (platform/testing/ScriptedSeam.h) and no window waits for a person.
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace zelvor {

class CDialog;

enum class BoxIcon { None, Warning, Information, Error };

struct MessageBoxRequest {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  BoxIcon icon = BoxIcon::None;
  std::string detail;   // UTF-8, shown under the text; empty: none
};

struct FileFilter {
  std::string description;  // UTF-8, e.g. "Рисунок (*.gif)"
  std::string pattern;      // e.g. "*.gif"
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
  bool save = false;
  std::string initialName;    // e.g. "*.txt"
  std::string defaultExt;     // added to a name typed without an extension
  std::vector<FileFilter> filters;
  std::string initialFolder;  // empty: the dialog's own choice
  bool overwritePrompt = false;
  bool fileMustExist = false;
};

class ModalSeam {
 public:
  virtual ~ModalSeam() = default;
  // Returns the button pressed (IDOK for the only button the program uses).
  virtual int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner) = 0;
  // The full path chosen (UTF-8), or nothing when cancelled.
  virtual std::optional<std::string> RunFileDialog(const FileDialogRequest& request, QWidget* owner) = 0;
  // The path chosen and the filter it was chosen under (its index in the
  // request's filters, -1: unknown). Base: RunFileDialog, and the first
  // filter whose pattern the path's suffix matches.
  struct FileChoice {
    std::string path;  // UTF-8
    int filter = -1;
  };
  virtual std::optional<FileChoice> ChooseFile(const FileDialogRequest& request, QWidget* owner);
  // Runs a created, initialised dialog until it ends; returns its result.
  virtual int RunDialog(CDialog& dialog) = 0;
};

// The first of `filters` whose "*.ext" patterns take `path`'s suffix, or -1.
int FilterMatchingPath(const std::vector<FileFilter>& filters, const std::string& path);

// The seam in force: the installed one, else the Qt one.
ModalSeam& CurrentSeam();

// The window a modal box or dialog belongs to: `parent`'s window when it has
// one, else the active modal window, else that of the dialog whose handler
// runs, else the application's main window, else the active window (null: none).
QWidget* ModalOwner(CDialog* parent = nullptr);

// Installs `seam` for the lifetime of this object.
class ScopedSeam {
 public:
  explicit ScopedSeam(ModalSeam& seam);
  ~ScopedSeam();
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  ModalSeam* m_previous;
};

// What the Qt seam does for a dialog: its real modal loop.
int ExecDialog(CDialog& dialog);

}  // namespace zelvor
