/*
 * Packs the classic file dialog arguments into a request at construction; DoModal passes that
 * request to the current seam and keeps the chosen path and filter for the getters.
 */
#include "platform/FileDialog.h"

#include "platform/Dialog.h"
#include "platform/WidgetText.h"

namespace zelvor {

CFileDialog::CFileDialog(bool openFileDialog, const char* defExt, const char* fileName, unsigned flags,
                         std::string_view filterCp1251, CDialog* parent)
    : m_parent(parent) {
  m_request.save = !openFileDialog;
  m_request.defaultExt = defExt ? defExt : "";
  m_request.initialName = fileName ? fileName : "";
  m_request.overwritePrompt = (flags & OFN_OVERWRITEPROMPT) != 0;
  m_request.fileMustExist = (flags & OFN_FILEMUSTEXIST) != 0;
  // "description|pattern|description|pattern||"
  const std::string filter = ToUtf8(ToWidgetText(filterCp1251));
  std::vector<std::string> parts;
  size_t start = 0;
  // "Text|*.txt||" gives the parts "Text", "*.txt" and "": the loop ends with the string, so the
  // last bar adds no part, and the pairing loop drops the odd empty one.
  while (start < filter.size()) {
    const size_t bar = filter.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(filter.substr(start));
      break;
    }
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;
    m_request.filters.push_back({parts[i], parts[i + 1]});
  }
}

int CFileDialog::DoModal() {
  const std::optional<ModalSeam::FileChoice> chosen = CurrentSeam().ChooseFile(m_request, ModalOwner(m_parent));
  // Cancelling leaves the path and filter as they were, empty and -1 before a first choice.
  if (!chosen) return IDCANCEL;
  m_path = chosen->path;
  m_filter = chosen->filter;
  return IDOK;
}

}  // namespace zelvor
