#include "platform/ReportEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>

#include "platform/ReportArea.h"
#include "platform/ReportKeys.h"
#include "platform/WidgetText.h"

namespace zelvor {

namespace {

int LineSeparators(const QTextBlock& block) {
  return static_cast<int>(block.text().count(QChar::LineSeparator));
}

// A paragraph's report lines are kept in its user state (no highlighter
// here uses it), so that a layout afresh, which forgets every count, costs
// no copy of the whole text to count them again.
void KeepLines(QTextBlock& block, int lines) { block.setUserState(lines); }
int KeptLines(QTextBlock& block) {
  if (block.userState() < 1) KeepLines(block, LineSeparators(block) + 1);
  return block.userState();
}

}  // namespace

ReportEditor::ReportEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  // The layout forgets every count when it lays the text out afresh (a new
  // width). While text goes in, Fill counts the new paragraphs itself.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] {
    if (!m_writing) CountLines(0);
  });
  // A paragraph split by an edit keeps the count it was told until it is
  // laid out: the scroll range would hold lines that are not there.
  connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
    if (!m_writing) RecountEditedLines(position, added);
  });
}

void ReportEditor::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  m_doubleClickAt = e->position().toPoint();
  m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

void ReportEditor::timerEvent(QTimerEvent* e) {
  if (e->timerId() == m_tripleClick.timerId()) return m_tripleClick.stop();
  QPlainTextEdit::timerEvent(e);
}

void ReportEditor::SizeChanged() {
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  Q_EMIT layout->documentSizeChanged(layout->documentSize());
}

// The plain-text layout counts a paragraph it has not laid out as one line
// and scrolls by lines. A grouped paragraph's count is known without laying
// it out (no wrapping), and the scroll range must follow it.
void ReportEditor::CountLines(int fromBlock) {
  if (m_counting) return;
  m_counting = true;
  bool changed = false;
  for (QTextBlock b = document()->findBlockByNumber(fromBlock); b.isValid(); b = b.next()) {
    if (b.lineCount() != 1 || !b.isVisible()) continue;  // counted, or laid out
    const int lines = KeptLines(b);
    if (lines == 1) continue;
    b.setLineCount(lines);
    changed = true;
  }
  if (changed) SizeChanged();
  m_counting = false;
}

void ReportEditor::RecountEditedLines(int position, int added) {
  bool changed = false;
  for (QTextBlock b = document()->findBlock(position); b.isValid() && b.position() <= position + added; b = b.next()) {
    // Laid out or not: the layout drops the lines of what the edit touched,
    // and the count stays.
    const int lines = LineSeparators(b) + 1;
    KeepLines(b, lines);
    if (!b.isVisible() || b.lineCount() == lines) continue;
    b.setLineCount(lines);
    changed = true;
  }
  if (changed) SizeChanged();
}

// The paragraphs from `first` on are `inserted`, the first of them continuing
// a paragraph that held `breaksBefore` line separators already.
void ReportEditor::CountInsertedLines(QTextBlock first, const QString& inserted, int breaksBefore) {
  int lines = breaksBefore + 1;
  QTextBlock b = first;
  for (const QChar c : inserted) {
    if (c == QChar::LineSeparator) {
      ++lines;
    } else if (c == u'\n') {
      KeepLines(b, lines);
      if (b.isVisible()) b.setLineCount(lines);
      b = b.next();
      lines = 1;
    }
  }
  if (!b.isValid()) return;
  KeepLines(b, lines);
  if (b.isVisible()) b.setLineCount(lines);
}

void ReportEditor::SelectLine(QTextCursor cursor) {
  const QTextBlock block = cursor.block();
  const QString text = block.text();
  const int column = cursor.positionInBlock();
  const qsizetype before = column > 0 ? text.lastIndexOf(QChar::LineSeparator, column - 1) : -1;
  const qsizetype after = text.indexOf(QChar::LineSeparator, column);
  const int from = block.position() + static_cast<int>(before + 1);
  int to = after >= 0 ? block.position() + static_cast<int>(after) + 1 : block.position() + block.length();
  to = std::min(to, document()->characterCount() - 1);  // past the last break is no character
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void ReportEditor::keyPressEvent(QKeyEvent* e) {
  m_passedOn = false;
  QPlainTextEdit::keyPressEvent(e);
  m_passedOn = !e->isAccepted();
  if (!m_passedOn && textCursor().hasSelection() && IsSelectingKey(e)) PutOnSelectionClipboard(textCursor().selection().toPlainText());
}

void ReportEditor::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton && m_tripleClick.isActive() &&
      (p - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
    m_tripleClick.stop();
    SelectLine(cursorForPosition(p));
    PutOnSelectionClipboard(textCursor().selection().toPlainText());
    return e->accept();
  }
  QPlainTextEdit::mousePressEvent(e);
}

bool ReportEditor::Fill(std::string_view cp1251, const std::function<bool()>& wanted) {
  QTextDocument& doc = *document();
  m_writing = true;
  doc.setUndoRedoEnabled(false);  // the stack would hold a second copy of the text
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  int breaks = 0;
  size_t at = 0;
  while (at < cp1251.size()) {
    size_t end = std::min(cp1251.size(), at + ReportArea::kSliceBytes);
    if (end < cp1251.size() && cp1251[end - 1] == '\r' && cp1251[end] == '\n') ++end;
    const std::string_view slice = cp1251.substr(at, end - at);
    const int fromBlock = doc.lastBlock().blockNumber();
    const int breaksBefore = breaks;
    const QString text = ToReportAreaText(slice, breaks);
    QTextCursor cursor(&doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    CountInsertedLines(doc.findBlockByNumber(fromBlock), text, breaksBefore);
    at = end;
    if (at < cp1251.size() && sinceEvents.elapsed() >= ReportArea::kEventsEveryMs) {
      SizeChanged();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      sinceEvents.restart();
      if (!wanted()) {
        m_writing = false;
        return false;
      }
    }
  }
  SizeChanged();
  doc.setUndoRedoEnabled(true);
  m_writing = false;
  return true;
}

}  // namespace zelvor
