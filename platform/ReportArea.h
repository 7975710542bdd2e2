#pragma once
// The multi-line edit of a template. It keeps the CP1251 bytes it was last
// shown or read and an index of where their lines start, and lays out and
// converts only the lines in view: showing a report of any size costs a copy
// of the bytes and a scan for line ends (for a long one, on a worker while
// the window repaints), and a scroll step costs the lines it paints.
// Viewing (caret, selection, copy, scrolling) works on the bytes.
//
// The first editing input (a typed character, Backspace, Delete, paste, cut,
// undo, a new line) fills an embedded QPlainTextEdit with the whole text and
// hands it the input; from then on that editor is the area, until the next
// Show returns to viewing. Read gives the bytes back: the shown ones while the
// user has not edited, else the editor's text converted.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ReportBytes.h"
#include "platform/WidgetText.h"

class QMenu;
class QPlainTextEdit;
class QTextLayout;

namespace zelvor {

class ReportEditor;

class ReportArea : public QAbstractScrollArea {
 public:
  explicit ReportArea(QWidget* parent = nullptr);
  ~ReportArea() override;

  // Shows exactly `cp1251`, viewing. A text that continues the shown one of
  // an unedited area only adds the rest to the bytes and their line index.
  void Show(std::string_view cp1251);
  // The text now shown, as CP1251 bytes, valid until the next Show or Read.
  std::string_view Read();
  // The user has changed the text since the last Show or Read.
  bool Edited() const { return m_edited; }
  // The user's editing has begun: the embedded editor is the area.
  bool Editing() const { return m_editor != nullptr; }

  // The text as the box shows it, lines joined by '\n'.
  QString Text() const;
  int LineCount() const;
  // One line of the shown bytes as the view paints it (lone CR and LF as
  // their pictures).
  QString LineText(int line) const;
  int FirstVisibleLine() const;
  // Lines that fit in the view from FirstVisibleLine.
  int VisibleLineCount() const;
  // The caret and the other end of the selection, in characters from the
  // start of the shown text (a line break is one character).
  qsizetype CaretPosition() const;
  qsizetype AnchorPosition() const;
  QString SelectedText() const;  // with '\n' line ends, as copy gives it
  void SetCaretPosition(qsizetype position, bool keepAnchor = false);
  void selectAll();
  void copy();
  void ScrollToEnd();
  // Starts editing if need be and puts a line break at the caret.
  void InsertLineBreak();
  // `filter` sees the events of the area and of its editor, once there is one.
  void AddKeyFilter(QObject* filter);
  // The area `object` is, or whose editor it is; null for anything else.
  static ReportArea* Of(QObject* object);
  // The editor once editing has begun, else null.
  QPlainTextEdit* Editor() const;

  // What viewing copies of the editor's own layout (QPlainTextEdit with its
  // QPlainTextDocumentLayout), so that the hand-over moves no pixel. They are
  // Qt's private choices, not its API: the window tests compare them with a
  // fresh editor, and the pixel test holds the view to the editor's picture
  // in the Fusion and Windows styles at device pixel ratios 1 and 2.
  struct EditorLayout {
    // QTextDocument::documentMargin() of a fresh document, around the text.
    static constexpr int kMargin = 4;
    // QTextOption's default tab stop distance, in pixels.
    static constexpr qreal kTabStop = 80;
    // Report lines per paragraph of the editor's document, joined by U+2028:
    // a document of a million paragraphs takes seconds to build. The editor
    // counts an unlaid paragraph as one line until told its count
    // (QTextBlock::setLineCount), which the editor here does as text goes in.
    static constexpr int kLinesPerParagraph = kReportLinesPerBlock;
    // Scrolled into a paragraph, the editor puts the first line in view a
    // whole number of pixels up: the paragraph's top plus the text of the
    // lines above it, rounded down.
    static constexpr bool kWholePixelScroll = true;
  };

  // Bytes converted and inserted into the editor at a time, and how long the
  // window waits at most for its events meanwhile.
  static constexpr size_t kSliceBytes = size_t{1} << 18;
  static constexpr int kEventsEveryMs = 25;
  // From this many bytes, shown and to show, Show compares and copies them on
  // a worker; the field exchange compares a read this long there too.
  static constexpr size_t kAsideBytes = size_t{4} << 20;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 public:
  // The caret's moves, as the keys name them.
  enum class Move { Left, Right, WordLeft, WordRight, Up, Down, LineStart, LineEnd, PageUp, PageDown, Start, End };

 private:

  // What appending a text comes to, made without changing what is shown.
  struct Appended {
    std::unique_ptr<char[]> room;  // new room holding all the bytes; null: they went past the shown ones
    size_t capacity = 0;
    size_t size = 0;
    std::vector<size_t> starts;  // the line starts the text adds, or the whole index
    bool wholeIndex = false;
  };
  // Adds `cp1251` to the bytes and its line starts to the index.
  void Append(std::string_view cp1251);
  Appended PrepareAppend(std::string_view cp1251);
  void CommitAppend(Appended appended);
  size_t LineStart(int line) const { return m_lineStarts[static_cast<size_t>(line)]; }
  size_t LineEnd(int line) const;
  int LineOf(size_t offset) const;
  qsizetype ToPosition(size_t offset) const;
  size_t ToOffset(qsizetype position) const;
  void LayOut(QTextLayout& layout, int line) const;
  qreal LineHeight() const;
  qreal TextTop() const;
  size_t OffsetAt(QPoint viewportPos) const;
  qreal CaretX(size_t offset) const;
  size_t Moved(size_t from, Move move) const;
  void MoveCaret(size_t to, bool keepAnchor, bool keepX = false);
  void SelectWordAt(size_t offset);
  void EnsureCaretVisible();
  void UpdateScrollRange();
  void RestartBlink();
  QMenu* MakeContextMenu();
  bool IsEditingKey(QKeyEvent* event) const;
  void StartEditing();
  void StopEditing();
  void PutSelectionOnClipboard(int mode) const;
  // The editor's document changed `removed` characters at `position` into
  // `added` ones: the span that differs from the shown bytes grows to hold them.
  void NoteEdit(int position, int removed, int added);
  // Takes the edited span of the editor into the bytes; false when the
  // document does not add up with what was noted.
  bool ReadEditedSpan();
  // Moves the caret to the mouse at `viewportPos` while a drag selects,
  // scrolling a line when it is past the top or the bottom.
  void DragTo(QPoint viewportPos);
  void SelectLineAt(size_t offset);

  ReportBytes m_bytes;
  std::vector<size_t> m_lineStarts{0};
  size_t m_caret = 0;
  size_t m_anchor = 0;
  qreal m_wantedX = -1;  // up and down keep the caret's x
  int m_xOffset = 0;
  mutable qreal m_lineHeight = 0;  // of the font, measured once
  mutable qreal m_textHeight = 0;  // of its letters, without the leading
  bool m_edited = false;
  // Where the editor's text differs from the bytes, in characters: from
  // m_editFrom to m_editEnd of the document, which stand for m_editFrom to
  // m_editShownEnd of the shown text. A read converts only that span.
  qsizetype m_editFrom = -1;
  qsizetype m_editEnd = 0;
  qsizetype m_editShownEnd = 0;
  bool m_caretOn = false;
  bool m_selecting = false;
  bool m_starting = false;  // the editor is filling
  unsigned m_shows = 0;     // texts shown so far
  QBasicTimer m_blink;
  // A drag held past the top or bottom goes on scrolling, faster the farther
  // the mouse is, as the editor's does.
  QBasicTimer m_autoScroll;
  QPoint m_dragAt;
  // A press soon after a double click, near it, selects the line.
  QBasicTimer m_tripleClick;
  QPoint m_doubleClickAt;
  ReportEditor* m_editor = nullptr;
  std::vector<QObject*> m_keyFilters;
};

}  // namespace zelvor
