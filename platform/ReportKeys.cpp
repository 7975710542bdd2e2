/*
 * Compares key events with the platform's own bindings through QKeyEvent::matches, so no key codes
 * appear here, and writes the X selection only where the clipboard supports one.
 */
#include "platform/ReportKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace zelvor {

bool IsSelectingKey(const QKeyEvent* e) {
  if (e->matches(QKeySequence::SelectAll)) return true;
  for (const MoveKey& m : kMoveKeys)
    if (m.select && e->matches(m.key)) return true;
  return false;
}

void PutOnSelectionClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

}  // namespace zelvor
