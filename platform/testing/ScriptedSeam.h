#pragma once
// A seam that answers every modal interaction from a script and records what
// was asked, so window tests run without a person. Message boxes are
// answered OK; a file dialog or dialog run without a scripted answer is
// cancelled (and recorded, so a test can see it was not expected).
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Seam.h"

namespace zelvor {

class ScriptedSeam : public ModalSeam {
 public:
  struct Asked {
    enum class Kind { MessageBox, FileDialog, Dialog } kind = Kind::MessageBox;
    MessageBoxRequest box;     // MessageBox
    FileDialogRequest file;    // FileDialog
    int templateId = 0;        // Dialog
    std::string caption;       // Dialog: window caption, UTF-8
    bool answered = true;      // false: nothing was scripted for it
  };

  // The next file dialog returns this path (UTF-8), or is cancelled for nothing.
  void AnswerFileDialog(std::optional<std::string> path);
  // The same, chosen under filter `filter` of the request (from 0).
  void AnswerFileDialog(std::string path, int filter);
  // The next dialog run is handed to `answer` instead of a modal loop; its
  // return value is the run's result. ExecDialog(d) runs the real loop.
  void AnswerDialog(std::function<int(CDialog&)> answer);

  int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner) override;
  std::optional<std::string> RunFileDialog(const FileDialogRequest& request, QWidget* owner) override;
  std::optional<FileChoice> ChooseFile(const FileDialogRequest& request, QWidget* owner) override;
  int RunDialog(CDialog& dialog) override;

  std::vector<Asked> asked;
  std::vector<MessageBoxRequest> MessageBoxes() const;

 private:
  std::deque<std::optional<std::string>> m_files;
  std::deque<int> m_filters;  // by answer in m_files; -1: from the path's suffix
  int m_lastFilter = -1;
  std::deque<std::function<int(CDialog&)>> m_dialogs;
};

}  // namespace zelvor
