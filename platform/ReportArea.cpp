#include "platform/ReportArea.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstring>

#include "platform/WidgetText.h"

namespace zelvor {
namespace {

int LineSeparators(const QTextBlock& block) {
  return static_cast<int>(block.text().count(QChar::LineSeparator));
}

}  // namespace

ReportArea::ReportArea(QWidget* parent) : QPlainTextEdit(parent) {
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!m_writing && (removed != 0 || added != 0)) m_edited = true;
  });
  // The layout forgets every count when it lays the text out afresh (a new
  // width). While text goes in, Append counts the new paragraphs itself.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] {
    if (!m_writing) CountLines(0);
  });
}

// The plain-text layout counts a paragraph it has not laid out as one line
// and scrolls by lines. A grouped paragraph's count is known without laying
// it out (no wrapping), and the scroll range must follow it.
void ReportArea::CountLines(int fromBlock) {
  if (m_counting) return;
  m_counting = true;
  bool changed = false;
  for (QTextBlock b = document()->findBlockByNumber(fromBlock); b.isValid(); b = b.next()) {
    if (b.lineCount() != 1 || !b.isVisible()) continue;  // counted, or laid out
    const int lines = LineSeparators(b) + 1;
    if (lines == 1) continue;
    b.setLineCount(lines);
    changed = true;
  }
  if (changed) SizeChanged();
  m_counting = false;
}

// The paragraphs from `first` on are `inserted`, the first of them continuing
// a paragraph that held `breaksBefore` line separators already.
void ReportArea::CountInsertedLines(QTextBlock first, const QString& inserted, int breaksBefore) {
  int lines = breaksBefore + 1;
  QTextBlock b = first;
  for (const QChar c : inserted) {
    if (c == QChar::LineSeparator) {
      ++lines;
    } else if (c == u'\n') {
      if (b.isVisible()) b.setLineCount(lines);
      b = b.next();
      lines = 1;
    }
  }
  if (b.isValid() && b.isVisible()) b.setLineCount(lines);
}

void ReportArea::SizeChanged() {
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  Q_EMIT layout->documentSizeChanged(layout->documentSize());
}

void ReportArea::Show(std::string_view cp1251) {
  const bool continues = !m_edited && cp1251.size() >= m_bytes.size() &&
                         std::memcmp(cp1251.data(), m_bytes.data(), m_bytes.size()) == 0 &&
                         // a CR shown alone would join the LF that follows it
                         !(!m_bytes.empty() && m_bytes.back() == '\r' && cp1251.size() > m_bytes.size() &&
                           cp1251[m_bytes.size()] == '\n');
  if (continues) {
    Append(cp1251.substr(m_bytes.size()));
  } else {
    Replace(cp1251);
  }
  m_edited = false;
}

const std::string& ReportArea::Read() {
  if (m_edited) {
    m_bytes = FromReportAreaText(document()->toRawText());
    m_edited = false;
  }
  return m_bytes;
}

void ReportArea::Replace(std::string_view cp1251) {
  m_writing = true;
  setPlainText(QString());
  m_bytes.clear();
  m_writing = false;
  Append(cp1251);
}

void ReportArea::Append(std::string_view cp1251) {
  if (cp1251.empty()) return;
  QTextDocument& doc = *document();
  const bool undo = doc.isUndoRedoEnabled();
  m_writing = true;
  doc.setUndoRedoEnabled(false);  // the stack would hold a second copy of the text
  // The area is drawn once it is full; the rest of the window goes on repainting.
  const bool updates = viewport()->updatesEnabled();
  const bool slow = cp1251.size() > kSliceBytes;
  if (slow) viewport()->setUpdatesEnabled(false);
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  int breaks = LineSeparators(doc.lastBlock());
  size_t at = 0;
  while (at < cp1251.size()) {
    size_t end = std::min(cp1251.size(), at + kSliceBytes);
    if (end < cp1251.size() && cp1251[end - 1] == '\r' && cp1251[end] == '\n') ++end;
    const std::string_view slice = cp1251.substr(at, end - at);
    const int fromBlock = doc.lastBlock().blockNumber();
    const int breaksBefore = breaks;
    const QString text = ToReportAreaText(slice, breaks);
    QTextCursor cursor(&doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_bytes.append(slice);
    CountInsertedLines(doc.findBlockByNumber(fromBlock), text, breaksBefore);
    at = end;
    if (at < cp1251.size() && sinceEvents.elapsed() >= kEventsEveryMs) {
      SizeChanged();
      m_writing = false;
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      m_writing = true;
      sinceEvents.restart();
    }
  }
  SizeChanged();
  if (slow) viewport()->setUpdatesEnabled(updates);
  doc.setUndoRedoEnabled(undo);
  m_writing = false;
}

}  // namespace zelvor
