#pragma once
// The application's message box: captioned with the title of the window it
// belongs to, asked through the seam.
#include <string>
#include <string_view>

#include "platform/Seam.h"

namespace zelvor {

inline constexpr unsigned MB_OK = 0x00, MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;

// `textCp1251` is the program's CP1251 text. Returns the button pressed.
int AfxMessageBox(std::string_view textCp1251, unsigned type = MB_OK);
// A box of UTF-8 texts (a path, a report with a detail); an empty caption is
// the owner window's title.
int ShowMessageBox(MessageBoxRequest request);
// The title of `owner`'s window (UTF-8), or the application's title when it has none.
std::string BoxCaption(QWidget* owner);

}  // namespace zelvor
