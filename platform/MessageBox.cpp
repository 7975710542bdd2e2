/*
 * Message boxes end in one call to the current seam: CP1251 text and icon bits become a request,
 * an empty caption is filled from the modal owner, and the seam's answer is returned.
 */
#include "platform/MessageBox.h"

#include <QWidget>

#include "platform/Dialog.h"
#include "platform/Seam.h"
#include "platform/WidgetText.h"

namespace zelvor {

std::string BoxCaption(QWidget* owner) {
  if (owner && !owner->window()->windowTitle().isEmpty()) return ToUtf8(owner->window()->windowTitle());
  return AppTitle();
}

int AfxMessageBox(std::string_view textCp1251, unsigned type) {
  MessageBoxRequest r;
  r.text = ToUtf8(ToWidgetText(textCp1251));
  // The four bits are compared as one value: 0x30 is Warning, not 0x10 (Error) with a bit added.
  switch (type & 0xF0) {
    case MB_ICONWARNING: r.icon = BoxIcon::Warning; break;
    case MB_ICONINFORMATION: r.icon = BoxIcon::Information; break;
    case MB_ICONERROR: r.icon = BoxIcon::Error; break;
    default: r.icon = BoxIcon::None; break;
  }
  return ShowMessageBox(std::move(r));
}

int ShowMessageBox(MessageBoxRequest request) {
  QWidget* owner = ModalOwner();
  if (request.caption.empty()) request.caption = BoxCaption(owner);
  return CurrentSeam().ShowMessageBox(request, owner);
}

}  // namespace zelvor
