#pragma once
// The application's message box: captioned with the application's title,
// asked through the seam.
#include <string_view>

#include "platform/Seam.h"

namespace zelvor {

inline constexpr unsigned MB_OK = 0x00, MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;

// `textCp1251` is the program's CP1251 text. Returns the button pressed.
int AfxMessageBox(std::string_view textCp1251, unsigned type = MB_OK);
// A box of UTF-8 texts (a path, a report with a detail); an empty caption is the application's title.
int ShowMessageBox(MessageBoxRequest request);

}  // namespace zelvor
