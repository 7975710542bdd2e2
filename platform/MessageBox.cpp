/*
 * Both entry points end in ShowMessageBox, which fills an empty caption with the application's
 * title and asks the current seam, passing ModalOwner() as the owner.
 */
#include "platform/MessageBox.h"

#include "platform/Dialog.h"
#include "platform/Seam.h"
#include "platform/WidgetText.h"

namespace zelvor {

int AfxMessageBox(std::string_view textCp1251, unsigned type) {
  MessageBoxRequest r;
  r.caption = AppTitle();
  r.text = ToUtf8(ToWidgetText(textCp1251));
  // The whole nibble is compared because the bits overlap: MB_ICONWARNING, 0x30, also contains
  // MB_ICONERROR, 0x10.
  switch (type & 0xF0) {
    case MB_ICONWARNING: r.icon = BoxIcon::Warning; break;
    case MB_ICONINFORMATION: r.icon = BoxIcon::Information; break;
    case MB_ICONERROR: r.icon = BoxIcon::Error; break;
    default: r.icon = BoxIcon::None; break;
  }
  return ShowMessageBox(std::move(r));
}

int ShowMessageBox(MessageBoxRequest request) {
  if (request.caption.empty()) request.caption = AppTitle();
  return CurrentSeam().ShowMessageBox(request, ModalOwner());
}

}  // namespace zelvor
