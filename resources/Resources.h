#pragma once
// The program's resources as data: dialog templates, the graph menu, the
// string table, and the icon and bitmap (drawn by our own code at start).
#include <QIcon>
#include <QImage>
#include <string>
#include <vector>

#include "platform/Template.h"
#include "resources/ResourceIds.h"

namespace zelvor {

// Throws std::out_of_range for a number that is not a dialog template.
const DialogTemplate& DialogResource(int id);
std::vector<const DialogTemplate*> AllDialogResources();
const MenuTemplate& MenuResource(int id);

// CP1251; empty when there is no such string.
std::string StringResource(int id);

// Icon 128: 32×32. Bitmap 134: 260×194, 24-bit. Null images for other numbers.
QImage IconImage(int id);
QIcon IconResource(int id);
// The same icon drawn at `size` × `size` pixels, for desktop icon themes.
QImage IconImageAt(int id, int size);
QImage BitmapResource(int id);

}  // namespace zelvor
