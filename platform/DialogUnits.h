#pragma once
// Dialog units: a template's positions scale with its font, the way dialog
// templates always did. x px = du * base_x / 4, y px = du * base_y / 8, where
// base_x is the average width of the 52 Latin letters and base_y the font height.
#include <QFont>
#include <QRect>
#include <string>
#include <vector>

#include "platform/Template.h"

namespace zelvor {

// The installed face and pixel size the template's font stands for
// (8 pt at 96 dpi is an 11 px em, a 13 px cell).
QFont DialogFont(const char* face, int points);
QFont DialogFont(const DialogTemplate& t);

struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// The cell height the template's font has on the platform it was laid out
// for, when the stand-in face differs (0 when it does not).
int NominalCellHeight(const char* face, int points);
// The base units a template is laid out in: its font's, with the nominal
// cell height where the stand-in's cell is smaller, so that rows keep their
// pitch and every box its height.
DialogBaseUnits TemplateBaseUnits(const DialogTemplate& t);

int DuToPixelsX(const DialogBaseUnits& b, int du);
int DuToPixelsY(const DialogBaseUnits& b, int du);
QRect DuToPixels(const DialogBaseUnits& b, int x, int y, int cx, int cy);

// The texts of a template's labels, buttons and check boxes that do not fit
// their boxes in the stand-in font (a line too wide, or more lines than the
// box is high), each said as "template 135: \"Вещество:\" 54 px in 51 px".
// Word wrap would push what does not fit out of a one-line label unseen.
// Check boxes keep the room of their indicator in the application's style.
std::vector<std::string> TextsThatDoNotFit(const DialogTemplate& t);

}  // namespace zelvor
