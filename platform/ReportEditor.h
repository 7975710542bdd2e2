#pragma once
// The report area once the user edits: the whole text in a QTextDocument,
// put in in slices while the window goes on repainting.
#include <QBasicTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QTextBlock>
#include <functional>
#include <string_view>
#include <utility>

namespace zelvor {

class ReportEditor : public QPlainTextEdit {
 public:
  explicit ReportEditor(QWidget* parent);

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
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void CountLines(int fromBlock);
  void RecountEditedLines(int position, int added);
  void CountInsertedLines(QTextBlock first, const QString& inserted, int breaksBefore);
  void SizeChanged();

  bool m_writing = false;
  bool m_counting = false;
  bool m_passedOn = false;
  QBasicTimer m_tripleClick;
  QPoint m_doubleClickAt;
};

}  // namespace zelvor
