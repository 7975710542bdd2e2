#pragma once
// Dialog and menu templates as data: what a window is made of, in dialog
// units of its font. Texts are UTF-8 literals of the source files.
#include <vector>

class QImage;

namespace zelvor {

inline constexpr int IDC_STATIC = -1;

enum class ControlKind {
  PushButton,
  DefPushButton,
  Edit,           // one line, scrolls horizontally
  MultiLineEdit,  // vertical scroll bar, no wrapping, editable; Enter presses the default button
  Static,         // left-aligned text
  Picture,        // shows `image()`
  CheckBox,       // a box and its text; DDX_Check exchanges it
};

struct ControlTemplate {
  ControlKind kind;
  int id;
  int x, y, cx, cy;  // dialog units
  const char* text = "";
  QImage (*image)() = nullptr;  // pictures only
};

struct MenuItemTemplate {
  int id;
  const char* text;  // '&' marks the mnemonic
};

// Commands placed directly on the menu bar.
struct MenuTemplate {
  int id;
  std::vector<MenuItemTemplate> items;
};

// Window styles a template can ask for.
enum DialogStyle : unsigned {
  kSysMenu = 1u << 0,
  kModalFrame = 1u << 1,
  kSizingBorder = 1u << 2,
  kMaximizeBox = 1u << 3,
  kMinimizeBox = 1u << 4,
  kCentered = 1u << 5,  // centred on the owner (or the screen); otherwise x, y from the owner's client area
};

struct DialogTemplate {
  int id;
  const char* caption;
  int x, y, cx, cy;  // dialog units; cx, cy are the client area
  const char* fontFace;
  int fontPoints;
  unsigned style;
  const MenuTemplate* menu = nullptr;
  std::vector<ControlTemplate> controls;
};

}  // namespace zelvor
