#pragma once
// Field exchange between a dialog's members and its controls. A failed field
// shows its message in a warning box, puts the focus into the control with
// all its text selected and stops the exchange (UpdateData returns false).
#include <cstdint>
#include <optional>
#include <string>

namespace zelvor {

class CDialog;

// Thrown by CDataExchange::Fail, caught by CDialog::UpdateData.
struct DataExchangeStopped {};

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  // Shows nothing itself: focuses and selects control `id`, then stops the exchange.
  [[noreturn]] void Fail(int id);

  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;  // true: controls to members
};

void DDX_Text(CDataExchange* pDX, int id, float& value);
void DDX_Text(CDataExchange* pDX, int id, int32_t& value);
// A float field shown in full: the float's bits and the text shown.
struct FullFloatShown {
  uint32_t bits;
  std::string text;
};
// Shows every digit the float needs to read back as itself (the shortest such
// text) where the field's own six would round it, and records it in `shown`;
// reads as DDX_Text.
void DDX_FullFloat(CDataExchange* pDX, int id, float& value, std::optional<FullFloatShown>& shown);
// DDX_Text for a field once shown in full: a show exchange keeps the full text
// while the member holds that very float and the field still reads that text
// (nobody typed in it); otherwise `shown` is dropped and the field shows its
// usual six digits.
void DDX_Text(CDataExchange* pDX, int id, float& value, std::optional<FullFloatShown>& shown);
// CP1251 text; in a multi-line edit lines end with CR LF.
void DDX_Text(CDataExchange* pDX, int id, std::string& textCp1251);
// A path stays in the file system's encoding (UTF-8).
void DDX_Path(CDataExchange* pDX, int id, std::string& pathUtf8);
// A check box: 1 checked, 0 not.
void DDX_Check(CDataExchange* pDX, int id, int32_t& value);

}  // namespace zelvor
