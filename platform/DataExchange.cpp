#include "platform/DataExchange.h"

#include <charconv>

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/Aside.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/ReportArea.h"
#include "platform/WidgetText.h"
#include "text/Cp1251.h"
#include "text/FieldText.h"

namespace zelvor {
namespace {

QWidget* Control(CDataExchange* pDX, int id) { return pDX->m_pDlgWnd->GetDlgItem(id); }

// A null widget or one of another kind reads as empty text.
QString WidgetString(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* area = dynamic_cast<ReportArea*>(w)) return ToWidgetText(area->Read());
  return {};
}

void SetWidgetString(QWidget* w, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    // setText leaves the caret at the end, and a text wider than the box
    // scrolled to it: "14.5595455" would show as "4.5595455".
    line->setText(text);
    line->setCursorPosition(0);
  } else if (auto* area = dynamic_cast<ReportArea*>(w)) {
    area->Show(FromWidgetText(text));
  }
}

// Number fields hold ASCII; the CP1251 bytes are what the conversions read.
std::string FieldBytes(CDataExchange* pDX, int id) { return FromWidgetText(WidgetString(Control(pDX, id))); }

void ShowField(CDataExchange* pDX, int id, const std::string& ascii) {
  if (QWidget* w = Control(pDX, id)) SetWidgetString(w, QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size())));
}

// The length of the bytes `a` and `b` begin with alike; memcmp a block at a time.
size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  constexpr size_t kBlock = size_t{1} << 16;
  // Whole blocks of 65536 bytes go first, then single bytes finish the tail or find the place
  // inside the differing block. For two equal texts of 150000 bytes, memcmp covers 131072 and the
  // second loop 18928.
  size_t at = 0;
  while (at + kBlock <= n && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

// Throws even when the dialog has no such control, so callers can rely on it not returning.
void CDataExchange::Fail(int id) {
  if (QWidget* w = m_pDlgWnd->GetDlgItem(id)) {
    w->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
    if (auto* area = dynamic_cast<ReportArea*>(w)) area->selectAll();
  }
  throw DataExchangeStopped{};
}

void DDX_Text(CDataExchange* pDX, int id, float& value) {
  if (!pDX->m_bSaveAndValidate) return ShowField(pDX, id, ShowFloatField(value));
  const std::optional<float> v = ReadFloatField(FieldBytes(pDX, id));
  if (!v) {
    // The window speaks Russian; the command keeps the English of text/FieldText.h.
    AfxMessageBox(Cp1251Literal("Введите число."), MB_ICONWARNING);
    pDX->Fail(id);
  }
  value = *v;
}

void DDX_FullFloat(CDataExchange* pDX, int id, float& value, std::optional<FullFloatShown>& shown) {
  if (pDX->m_bSaveAndValidate) return DDX_Text(pDX, id, value);
  // The shortest text of a float fits easily in 32 characters ("-1.1754944e-38" has 14), so the
  // result's error code is not looked at.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  shown = FullFloatShown{std::bit_cast<uint32_t>(value), std::string(buf, r.ptr)};
  ShowField(pDX, id, shown->text);
}

void DDX_Text(CDataExchange* pDX, int id, float& value, std::optional<FullFloatShown>& shown) {
  if (pDX->m_bSaveAndValidate) return DDX_Text(pDX, id, value);
  // Compared as bits: 0 and -0 are equal floats with different texts.
  if (shown && shown->bits == std::bit_cast<uint32_t>(value) && FieldBytes(pDX, id) == shown->text) return;
  // Once the value or the typed text differs, the record is dropped, so later shows use the short
  // form too.
  shown.reset();
  DDX_Text(pDX, id, value);
}

void DDX_Text(CDataExchange* pDX, int id, int32_t& value) {
  if (!pDX->m_bSaveAndValidate) return ShowField(pDX, id, ShowIntField(value));
  const std::optional<int32_t> v = ReadIntField(FieldBytes(pDX, id));
  if (!v) {
    AfxMessageBox(Cp1251Literal("Введите целое число."), MB_ICONWARNING);
    pDX->Fail(id);
  }
  value = *v;
}

void DDX_Text(CDataExchange* pDX, int id, std::string& textCp1251) {
  QWidget* w = Control(pDX, id);
  if (!w) return;
  if (auto* area = dynamic_cast<ReportArea*>(w)) {
    if (!pDX->m_bSaveAndValidate) return area->Show(textCp1251);
    // After a keystroke in a long report most of it is the same: only what
    // follows the first difference is copied. A long one is compared on a
    // worker while the window goes on repainting.
    const std::string_view shown = area->Read();
    const auto take = [&] {
      const size_t same = CommonPrefix(textCp1251, shown);
      if (same == shown.size() && same == textCp1251.size()) return;
      textCp1251.resize(same);
      textCp1251.append(shown.substr(same));
    };
    if (shown.size() >= ReportArea::kAsideBytes) return RunAside(take, -1, nullptr);
    return take();
  }
  if (pDX->m_bSaveAndValidate) {
    textCp1251 = FromWidgetText(WidgetString(w));
  } else {
    SetWidgetString(w, ToWidgetText(textCp1251));
  }
}

// Does not go through CP1251, so a file name with characters outside that code page keeps them.
void DDX_Path(CDataExchange* pDX, int id, std::string& pathUtf8) {
  QWidget* w = Control(pDX, id);
  if (!w) return;
  if (pDX->m_bSaveAndValidate) {
    pathUtf8 = ToUtf8(WidgetString(w));
  } else {
    SetWidgetString(w, FromUtf8(pathUtf8));
  }
}

// Any nonzero value shows as checked but is read back as 1, so 5 becomes 1 after a show and a
// save. Without the check box the value is left alone.
void DDX_Check(CDataExchange* pDX, int id, int32_t& value) {
  auto* box = qobject_cast<QCheckBox*>(Control(pDX, id));
  if (!box) return;
  if (pDX->m_bSaveAndValidate)
    value = box->isChecked() ? 1 : 0;
  else
    box->setChecked(value != 0);
}

}  // namespace zelvor
