/*
 * Each answer is queued before the code under test runs, and each request takes the oldest one
 * left for its kind. A request is recorded in `asked` before it is answered, so the record keeps
 * the order of asking even when one dialog opens another. A file answer is split over m_files and
 * m_filters, which must grow and shrink together.
 */
#include "platform/testing/ScriptedSeam.h"

#include <QDialog>

#include "platform/Dialog.h"
#include "platform/WidgetText.h"

namespace zelvor {

void ScriptedSeam::AnswerFileDialog(std::optional<std::string> path) {
  m_files.push_back(std::move(path));
  m_filters.push_back(-1);
}

void ScriptedSeam::AnswerFileDialog(std::string path, int filter) {
  m_files.push_back(std::move(path));
  m_filters.push_back(filter);
}

std::optional<ModalSeam::FileChoice> ScriptedSeam::ChooseFile(const FileDialogRequest& request, QWidget* owner) {
  std::optional<std::string> path = RunFileDialog(request, owner);
  if (!path) return std::nullopt;
  // RunFileDialog has just set m_lastFilter, so this must follow that call; -1 means the filter is
  // worked out from the path.
  return FileChoice{*path, m_lastFilter >= 0 ? m_lastFilter : FilterMatchingPath(request.filters, *path)};
}

void ScriptedSeam::AnswerDialog(std::function<int(CDialog&)> answer) { m_dialogs.push_back(std::move(answer)); }

int ScriptedSeam::ShowMessageBox(const MessageBoxRequest& request, QWidget*) {
  Asked a;
  a.kind = Asked::Kind::MessageBox;
  a.box = request;
  asked.push_back(std::move(a));
  return IDOK;
}

std::optional<std::string> ScriptedSeam::RunFileDialog(const FileDialogRequest& request, QWidget*) {
  Asked a;
  a.kind = Asked::Kind::FileDialog;
  a.file = request;
  // A scripted cancel and an empty queue both return nothing; only this flag tells them apart.
  a.answered = !m_files.empty();
  asked.push_back(std::move(a));
  m_lastFilter = -1;
  if (m_files.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(m_files.front());
  m_files.pop_front();
  m_lastFilter = m_filters.front();
  m_filters.pop_front();
  return answer;
}

int ScriptedSeam::RunDialog(CDialog& dialog) {
  Asked a;
  a.kind = Asked::Kind::Dialog;
  a.templateId = dialog.Template().id;
  a.caption = dialog.Window() ? ToUtf8(dialog.Window()->windowTitle()) : std::string();
  a.answered = !m_dialogs.empty();
  asked.push_back(std::move(a));
  if (m_dialogs.empty()) return IDCANCEL;
  std::function<int(CDialog&)> answer = std::move(m_dialogs.front());
  // The answer leaves the queue before it runs, so a dialog opened inside it gets the next one.
  m_dialogs.pop_front();
  return answer(dialog);
}

std::vector<MessageBoxRequest> ScriptedSeam::MessageBoxes() const {
  std::vector<MessageBoxRequest> out;
  for (const Asked& a : asked)
    if (a.kind == Asked::Kind::MessageBox) out.push_back(a.box);
  return out;
}

}  // namespace zelvor
