#pragma once
// Qt's styles draw no check mark on a menu bar: a command placed directly on
// the bar that can be on or off would not show which it is. This gives such
// a bar a check box before the text of each checkable command, and shows
// the item the keyboard is on as highlighted.
class QMenuBar;

namespace zelvor {

void ShowMenuBarChecks(QMenuBar* bar);

}  // namespace zelvor
