#pragma once
// The report area once the user edits: the whole text in a QTextDocument,
// put in in slices while the window goes on repainting.
#include <QApplication>
#include <QBasicTimer>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPoint>
#include <QTimerEvent>
#include <QTextBlock>
#include <functional>
#include <string_view>
#include <utility>

namespace zelvor {

class ReportEditor : public QPlainTextEdit {
 public:
  explicit ReportEditor(QWidget* parent) : QPlainTextEdit(parent) {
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

  // Puts `cp1251` in, letting the window have its events between slices.
  // Stops, false, as soon as `wanted` says the text is no longer wanted: the
  // bytes may have changed meanwhile, and are not read again.
  bool Fill(std::string_view cp1251, const std::function<bool()>& wanted);
  // The last key press went on to the area, ignored here.
  bool TakePassedOn() { return std::exchange(m_passedOn, false); }

  // The report line at `cursor` and its break: a paragraph holds many.
  void SelectLine(QTextCursor cursor);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    m_doubleClickAt = e->position().toPoint();
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
  }
  void timerEvent(QTimerEvent* e) override {
    if (e->timerId() == m_tripleClick.timerId()) return m_tripleClick.stop();
    QPlainTextEdit::timerEvent(e);
  }

 private:
  void CountLines(int fromBlock);
  void RecountEditedLines(int position, int added);
  void CountInsertedLines(QTextBlock first, const QString& inserted, int breaksBefore);
  void SizeChanged() {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    Q_EMIT layout->documentSizeChanged(layout->documentSize());
  }

  bool m_writing = false;
  bool m_counting = false;
  bool m_passedOn = false;
  QBasicTimer m_tripleClick;
  QPoint m_doubleClickAt;
};

}  // namespace zelvor
