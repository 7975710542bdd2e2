/*
 * Ties standard key sequences, in one table, to a caret move and to whether that move extends the
 * selection. A key event is tested row by row with its matches(); IsSelectingKey does this with
 * the selecting rows alone. ReportEditor asks it after a key press was handled, to decide whether
 * the selected text goes to the X selection.
 */
#pragma once
// The keys the report area and its editor share: the caret's moves as the
// keys name them, and what makes a selection the X selection.
#include <QKeySequence>
#include <QString>

#include "platform/ReportArea.h"

class QKeyEvent;

namespace zelvor {

struct MoveKey {
  QKeySequence::StandardKey key;
  ReportArea::Move move;
  // A move stands in both a plain and a selecting row, and this flag alone tells them apart.
  bool select;
};
// Two keys may give one move: start of line and start of block both map to LineStart. Select-all
// has no row, as it is not a caret move, and IsSelectingKey tests it separately. A row added with
// true counts as a selecting key there without further change.
inline constexpr MoveKey kMoveKeys[] = {
    {QKeySequence::MoveToNextChar, ReportArea::Move::Right, false},
    {QKeySequence::MoveToPreviousChar, ReportArea::Move::Left, false},
    {QKeySequence::MoveToNextWord, ReportArea::Move::WordRight, false},
    {QKeySequence::MoveToPreviousWord, ReportArea::Move::WordLeft, false},
    {QKeySequence::MoveToNextLine, ReportArea::Move::Down, false},
    {QKeySequence::MoveToPreviousLine, ReportArea::Move::Up, false},
    {QKeySequence::MoveToNextPage, ReportArea::Move::PageDown, false},
    {QKeySequence::MoveToPreviousPage, ReportArea::Move::PageUp, false},
    {QKeySequence::MoveToStartOfLine, ReportArea::Move::LineStart, false},
    {QKeySequence::MoveToEndOfLine, ReportArea::Move::LineEnd, false},
    {QKeySequence::MoveToStartOfBlock, ReportArea::Move::LineStart, false},
    {QKeySequence::MoveToEndOfBlock, ReportArea::Move::LineEnd, false},
    {QKeySequence::MoveToStartOfDocument, ReportArea::Move::Start, false},
    {QKeySequence::MoveToEndOfDocument, ReportArea::Move::End, false},
    {QKeySequence::SelectNextChar, ReportArea::Move::Right, true},
    {QKeySequence::SelectPreviousChar, ReportArea::Move::Left, true},
    {QKeySequence::SelectNextWord, ReportArea::Move::WordRight, true},
    {QKeySequence::SelectPreviousWord, ReportArea::Move::WordLeft, true},
    {QKeySequence::SelectNextLine, ReportArea::Move::Down, true},
    {QKeySequence::SelectPreviousLine, ReportArea::Move::Up, true},
    {QKeySequence::SelectNextPage, ReportArea::Move::PageDown, true},
    {QKeySequence::SelectPreviousPage, ReportArea::Move::PageUp, true},
    {QKeySequence::SelectStartOfLine, ReportArea::Move::LineStart, true},
    {QKeySequence::SelectEndOfLine, ReportArea::Move::LineEnd, true},
    {QKeySequence::SelectStartOfBlock, ReportArea::Move::LineStart, true},
    {QKeySequence::SelectEndOfBlock, ReportArea::Move::LineEnd, true},
    {QKeySequence::SelectStartOfDocument, ReportArea::Move::Start, true},
    {QKeySequence::SelectEndOfDocument, ReportArea::Move::End, true},
  };

// The keys that select as they move, and select-all.
bool IsSelectingKey(const QKeyEvent* e);
// Makes `text` the X selection, where there is one.
void PutOnSelectionClipboard(const QString& text);

}  // namespace zelvor
