#pragma once
// Open and save file dialogs, asked through the seam.
#include <string>
#include <string_view>

#include "platform/Seam.h"

namespace zelvor {

class CDialog;

inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x0002, OFN_FILEMUSTEXIST = 0x1000;

class CFileDialog {
 public:
  // defExt, fileName: UTF-8. filterCp1251: "description|pattern|...|" pairs,
  // ended by an extra '|', in the program's CP1251.
  CFileDialog(bool openFileDialog, const char* defExt, const char* fileName, unsigned flags,
              std::string_view filterCp1251, CDialog* parent = nullptr);

  void SetInitialFolder(std::string folderUtf8) { m_request.initialFolder = std::move(folderUtf8); }
  // IDOK when a file was chosen, else IDCANCEL.
  int DoModal();
  std::string GetPathName() const { return m_path; }  // UTF-8
  // The filter the file was chosen under, from 0 in the filter string's order; -1: unknown.
  int GetFilterIndex() const { return m_filter; }
  const FileDialogRequest& Request() const { return m_request; }

 private:
  FileDialogRequest m_request;
  CDialog* m_parent;
  std::string m_path;
  int m_filter = -1;
};

}  // namespace zelvor
