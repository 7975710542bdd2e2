#include "platform/ReportArea.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/Pages.h"
#include "base/ThreadTeam.h"
#include "platform/Aside.h"
#include "platform/ReportAccessible.h"
#include "platform/ReportEditor.h"
#include "platform/ReportKeys.h"
#include "platform/ReportSelection.h"
#include "platform/WidgetText.h"

namespace zelvor {
namespace {

constexpr int kMargin = ReportArea::EditorLayout::kMargin;

// The labels of the editor's own context menu, so that its translation applies.
QString MenuText(const char* text, QKeySequence::StandardKey key) {
  QString s = QCoreApplication::translate("QWidgetTextControl", text);
  if (QGuiApplication::styleHints()->showShortcutsInContextMenus())
    s += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
  return s;
}

}  // namespace

ReportArea::ReportArea(QWidget* parent) : QAbstractScrollArea(parent) {
  ReportAreaAccessible::Install();
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollRange();
}

ReportArea::~ReportArea() = default;

// ---- the bytes and their lines

void ReportArea::Append(std::string_view text) { CommitAppend(PrepareAppend(text)); }

ReportArea::Appended ReportArea::PrepareAppend(std::string_view text) {
  Appended out;
  const size_t from = m_bytes.size();
  out.size = from + text.size();
  char* base = m_bytes.data();
  if (out.size > m_bytes.capacity()) {
    out.capacity = RoomFor(out.size, m_bytes.capacity());
    out.room.reset(new char[out.capacity]);  // not zeroed: the copy is what touches it
    base = out.room.get();
  }
  const char before = from > 0 ? m_bytes[from - 1] : '\0';
  char* const to = base + from;
  // [a, b) of the text copied and its line starts found, a piece at a time
  // so that each piece is still in the cache when it is scanned.
  constexpr size_t kPiece = size_t{1} << 16;
  const auto copy = [&](size_t a, size_t b, std::vector<size_t>& starts) {
    for (size_t at = a; at < b; at += kPiece) {
      const size_t n = std::min(kPiece, b - at);
      std::memcpy(to + at, text.data() + at, n);
      FindLineStarts(text.data() + at, n, at > 0 ? text[at - 1] : before, from + at, starts);
    }
  };
  // A report has a line every few dozen bytes: room for them at once.
  constexpr size_t kBytesPerLine = 32;
  constexpr size_t kWorthThreads = size_t{8} << 20;
  const size_t oldBytes = out.room ? from : 0;  // the shown bytes move to the new room too
  std::vector<size_t> added;
  if (text.size() + oldBytes < kWorthThreads) {
    if (oldBytes > 0) std::memcpy(base, m_bytes.data(), oldBytes);
    added.reserve(text.size() / kBytesPerLine);
    copy(0, text.size(), added);
  } else {
    // Fresh memory costs more to map than to fill: a few threads at once
    // map, copy and scan a part each.
    constexpr size_t kParts = 4;
    std::vector<size_t> starts[kParts];
    RunInParts(kParts, [&](size_t k) {
      const size_t a = oldBytes * k / kParts, b = oldBytes * (k + 1) / kParts;
      MapPagesNow(base + a, b - a);
      if (b > a) std::memcpy(base + a, m_bytes.data() + a, b - a);
      const size_t c = text.size() * k / kParts, d = text.size() * (k + 1) / kParts;
      MapPagesNow(to + c, d - c);
      starts[k].reserve((d - c) / kBytesPerLine);
      copy(c, d, starts[k]);
    });
    size_t total = 0;
    for (const std::vector<size_t>& s : starts) total += s.size();
    added.reserve(total);
    for (const std::vector<size_t>& s : starts) added.insert(added.end(), s.begin(), s.end());
  }
  const size_t lines = m_lineStarts.size() + added.size();
  if (lines <= m_lineStarts.capacity()) {
    out.starts = std::move(added);
  } else {
    // The index outgrows its room: the whole of it is made here too.
    out.wholeIndex = true;
    out.starts.reserve(std::max(lines, m_lineStarts.capacity() + m_lineStarts.capacity() / 2));
    out.starts.assign(m_lineStarts.begin(), m_lineStarts.end());
    out.starts.insert(out.starts.end(), added.begin(), added.end());
  }
  return out;
}

void ReportArea::CommitAppend(Appended appended) {
  const size_t oldRoom = appended.room ? m_bytes.capacity() : 0;
  if (appended.wholeIndex) {
    m_lineStarts.swap(appended.starts);
  } else {
    m_lineStarts.insert(m_lineStarts.end(), appended.starts.begin(), appended.starts.end());  // within its room
  }
  if (appended.room) {
    m_bytes.Adopt(appended.room, appended.capacity, appended.size);
  } else {
    m_bytes.SetSize(appended.size);
  }
  // `appended` now holds the old room and index: giving back hundreds of
  // megabytes takes the system a while too.
  if (oldRoom >= kAsideBytes) RunAside([&] { appended = Appended{}; }, -1, nullptr);
}

size_t ReportArea::LineEnd(int line) const {
  const size_t next = static_cast<size_t>(line) + 1;
  return next < m_lineStarts.size() ? m_lineStarts[next] - 2 : m_bytes.size();
}

int ReportArea::LineOf(size_t offset) const {
  const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
  return static_cast<int>(it - m_lineStarts.begin()) - 1;
}

qsizetype ReportArea::ToPosition(size_t offset) const {
  return static_cast<qsizetype>(offset) - LineOf(offset);
}

size_t ReportArea::ToOffset(qsizetype position) const {
  if (position <= 0) return 0;
  // The last line whose start, in characters, is at or before `position`.
  size_t lo = 0, hi = m_lineStarts.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (static_cast<qsizetype>(m_lineStarts[mid] - mid) <= position) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const int line = static_cast<int>(lo);
  return std::min(LineEnd(line), LineStart(line) + static_cast<size_t>(position - static_cast<qsizetype>(LineStart(line) - lo)));
}

void ReportArea::Show(std::string_view cp1251) {
  ++m_shows;
  bool continues = false;
  Appended appended;
  // Nothing shown changes here: the continuation goes past the shown bytes
  // or into new room, its line starts into a vector of their own.
  const auto compareAndCopy = [&] {
    // An area that has shown nothing has no room yet, and memcmp wants two real pointers.
    continues = !m_edited && cp1251.size() >= m_bytes.size() &&
                (m_bytes.empty() || std::memcmp(cp1251.data(), m_bytes.data(), m_bytes.size()) == 0);
    if (continues) appended = PrepareAppend(cp1251.substr(m_bytes.size()));
  };
  // A long report is compared and copied on a worker while the window goes
  // on repainting: that work grows with what the report already holds.
  if (m_bytes.size() + cp1251.size() >= kAsideBytes) {
    RunAside(compareAndCopy, -1, nullptr);
  } else {
    compareAndCopy();
  }
  StopEditing();
  if (continues) {
    const size_t from = m_bytes.size();
    // A break whose CR was the last byte ends the line that held it.
    if (from > 0 && m_bytes[from - 1] == '\r' && cp1251.size() > from && cp1251[from] == '\n') {
      if (m_caret == from) m_caret = from - 1;
      if (m_anchor == from) m_anchor = from - 1;
    }
    CommitAppend(std::move(appended));
  } else {
    // The memory stays: the next report is likely as long, and fresh pages
    // cost more than the copy.
    m_bytes.clear();
    m_lineStarts.assign(1, 0);
    Append(cp1251);
    m_caret = m_anchor = 0;
    m_xOffset = 0;
    m_wantedX = -1;
    verticalScrollBar()->setValue(0);
  }
  m_caret = std::min(m_caret, m_bytes.size());
  m_anchor = std::min(m_anchor, m_bytes.size());
  m_edited = false;
  UpdateScrollRange();
  viewport()->update();
}

std::string_view ReportArea::Read() {
  if (m_edited && m_editor && !ReadEditedSpan()) {
    const std::string typed = FromReportAreaText(m_editor->document()->toRawText());
    m_bytes.clear();
    m_lineStarts.assign(1, 0);
    Append(typed);
  }
  m_caret = std::min(m_caret, m_bytes.size());
  m_anchor = std::min(m_anchor, m_bytes.size());
  m_editFrom = -1;
  m_edited = false;
  return m_bytes;
}

void ReportArea::NoteEdit(int position, int removed, int added) {
  m_edited = true;
  const qsizetype at = position, end = qsizetype{position} + removed;
  if (m_editFrom < 0) {
    m_editFrom = at;
    m_editEnd = m_editShownEnd = end;
  } else {
    // Past the span, the document and the shown text differ by a shift only.
    const qsizetype grownEnd = std::max(m_editEnd, end);
    m_editShownEnd += grownEnd - m_editEnd;
    m_editEnd = grownEnd;
    m_editFrom = std::min(m_editFrom, at);
  }
  m_editEnd += qsizetype{added} - removed;
}

// A keystroke in a long report and then a read must not convert the whole
// document: the bytes before and after the edited span stay as they are.
bool ReportArea::ReadEditedSpan() {
  if (m_editFrom < 0) return true;
  const QTextDocument& doc = *m_editor->document();
  const qsizetype shownTotal = ToPosition(m_bytes.size());
  const qsizetype total = doc.characterCount() - 1;  // without the last paragraph's end
  if (m_editShownEnd > shownTotal || m_editEnd > total || m_editFrom > m_editEnd ||
      total - m_editEnd != shownTotal - m_editShownEnd)
    return false;
  QTextCursor span(m_editor->document());
  span.setPosition(static_cast<int>(m_editFrom));
  span.setPosition(static_cast<int>(m_editEnd), QTextCursor::KeepAnchor);
  const std::string middle = FromReportAreaText(span.selectedText());
  const size_t from = ToOffset(m_editFrom), shownEnd = ToOffset(m_editShownEnd);
  const size_t oldSize = m_bytes.size(), tailSize = oldSize - shownEnd;
  const size_t newSize = from + middle.size() + tailSize;
  if (newSize > m_bytes.capacity()) m_bytes.Reserve(RoomFor(newSize, m_bytes.capacity()));
  char* bytes = m_bytes.data();
  std::memmove(bytes + from + middle.size(), bytes + shownEnd, tailSize);
  if (!middle.empty()) std::memcpy(bytes + from, middle.data(), middle.size());
  m_bytes.SetSize(newSize);
  // Line starts up to the span stay; the span and the byte after it are
  // scanned afresh (a CR LF may have formed across either edge); those of
  // the tail move with it.
  const auto keep = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), from);
  const auto tail = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), shownEnd + 2);
  std::vector<size_t> moved(tail, m_lineStarts.end());
  for (size_t& start : moved) start = start - shownEnd + from + middle.size();
  m_lineStarts.erase(keep, m_lineStarts.end());
  const size_t scan = std::min(newSize - from, middle.size() + 1);
  FindLineStarts(bytes + from, scan, from > 0 ? bytes[from - 1] : '\0', from, m_lineStarts);
  Grow(m_lineStarts, m_lineStarts.size() + moved.size());
  m_lineStarts.insert(m_lineStarts.end(), moved.begin(), moved.end());
  return true;
}

QString ReportArea::Text() const {
  QString text = m_editor ? m_editor->document()->toRawText() : ToReportAreaText(m_bytes);
  for (QChar& c : text)
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u'\n';
  return text;
}

int ReportArea::LineCount() const {
  return m_editor ? m_editor->document()->lineCount() : static_cast<int>(m_lineStarts.size());
}

QString ReportArea::LineText(int line) const {
  if (line < 0 || line >= static_cast<int>(m_lineStarts.size())) return {};
  return ToReportAreaText(std::string_view(m_bytes).substr(LineStart(line), LineEnd(line) - LineStart(line)));
}

int ReportArea::FirstVisibleLine() const {
  return m_editor ? m_editor->verticalScrollBar()->value() : verticalScrollBar()->value();
}

int ReportArea::VisibleLineCount() const {
  const int fit = static_cast<int>((viewport()->height() - 2 * kMargin) / LineHeight());
  return std::clamp(LineCount() - FirstVisibleLine(), 0, std::max(1, fit));
}

qsizetype ReportArea::CaretPosition() const {
  return m_editor ? m_editor->textCursor().position() : ToPosition(m_caret);
}

qsizetype ReportArea::AnchorPosition() const {
  return m_editor ? m_editor->textCursor().anchor() : ToPosition(m_anchor);
}

QString ReportArea::SelectedText() const {
  if (m_editor) return m_editor->textCursor().selection().toPlainText();
  const size_t from = std::min(m_caret, m_anchor), to = std::max(m_caret, m_anchor);
  return CopyText(std::string_view(m_bytes).substr(from, to - from));
}

void ReportArea::SetCaretPosition(qsizetype position, bool keepAnchor) {
  if (m_editor) {
    QTextCursor c = m_editor->textCursor();
    c.setPosition(static_cast<int>(position), keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    m_editor->setTextCursor(c);
    return;
  }
  MoveCaret(ToOffset(position), keepAnchor);
}

void ReportArea::selectAll() {
  if (m_editor) return m_editor->selectAll();
  // As in the editor, the view stays where it is.
  m_anchor = 0;
  m_caret = m_bytes.size();
  m_wantedX = -1;
  viewport()->update();
}

void ReportArea::copy() {
  if (m_editor) return m_editor->copy();
  if (m_caret != m_anchor) PutSelectionOnClipboard(QClipboard::Clipboard);
}

void ReportArea::PutSelectionOnClipboard(int mode) const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto m = static_cast<QClipboard::Mode>(mode);
  if (m == QClipboard::Selection && !clipboard->supportsSelection()) return;
  if (m_editor || m != QClipboard::Selection) return clipboard->setText(SelectedText(), m);
  const size_t from = std::min(m_caret, m_anchor), to = std::max(m_caret, m_anchor);
  clipboard->setMimeData(new SelectedBytes(std::string(std::string_view(m_bytes).substr(from, to - from))), m);
}

void ReportArea::ScrollToEnd() {
  QScrollBar* bar = m_editor ? m_editor->verticalScrollBar() : verticalScrollBar();
  bar->setValue(bar->maximum());
}

QPlainTextEdit* ReportArea::Editor() const { return m_editor; }

ReportArea* ReportArea::Of(QObject* object) {
  if (auto* area = dynamic_cast<ReportArea*>(object)) return area;
  if (dynamic_cast<ReportEditor*>(object)) return dynamic_cast<ReportArea*>(object->parent());
  return nullptr;
}

void ReportArea::AddKeyFilter(QObject* filter) {
  m_keyFilters.push_back(filter);
  installEventFilter(filter);
  if (m_editor) m_editor->installEventFilter(filter);
}

// ---- editing

void ReportArea::StartEditing() {
  if (m_editor || m_starting) return;
  // The window goes on with its events while the editor fills, from the
  // bytes themselves (a copy of a long report would stall the window): a
  // Show meanwhile ends the filling before they are read again.
  struct Starting {
    // A long text takes a while: the wait cursor meanwhile.
    Starting(bool& starting, bool wait) : m_starting(starting), m_wait(wait) {
      m_starting = true;
      if (m_wait) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Starting() {
      m_starting = false;
      if (m_wait) QGuiApplication::restoreOverrideCursor();
    }
    bool& m_starting;
    bool m_wait;
  };
  const unsigned shows = m_shows;
  auto editor = std::make_unique<ReportEditor>(this);
  editor->setGeometry(rect());
  {
    const Starting starting(m_starting, m_bytes.size() > kSliceBytes);
    if (!editor->Fill(m_bytes, [this, shows] { return shows == m_shows; })) return;
  }
  if (shows != m_shows) return;
  editor->show();  // sized now, so that the caret and the scroll land where they were
  QTextCursor cursor(editor->document());
  cursor.setPosition(static_cast<int>(ToPosition(m_anchor)));
  cursor.setPosition(static_cast<int>(ToPosition(m_caret)), QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  editor->verticalScrollBar()->setValue(verticalScrollBar()->value());
  for (QObject* filter : m_keyFilters) editor->installEventFilter(filter);
  m_editFrom = -1;
  connect(editor->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    if (removed != 0 || added != 0) NoteEdit(position, removed, added);
  });
  m_editor = editor.release();
  const bool focused = hasFocus();
  m_blink.stop();
  m_caretOn = false;
  setTabOrder(this, m_editor);  // Tab leaves it for the control after the area
  setFocusProxy(m_editor);
  if (focused) m_editor->setFocus(Qt::OtherFocusReason);
}

void ReportArea::StopEditing() {
  if (!m_editor) return;
  ReportEditor* editor = m_editor;
  m_editor = nullptr;
  disconnect(editor->document(), nullptr, this, nullptr);
  // Back where the editor's caret was, as far as the bytes to be shown allow.
  const QTextCursor cursor = editor->textCursor();
  const int first = editor->verticalScrollBar()->value();
  const bool focused = editor->hasFocus();
  setFocusProxy(nullptr);
  if (focused) setFocus(Qt::OtherFocusReason);
  editor->hide();
  editor->deleteLater();  // it may be the one delivering the event that got here
  if (!m_edited) {
    m_caret = ToOffset(cursor.position());
    m_anchor = ToOffset(cursor.anchor());
  }
  UpdateScrollRange();
  verticalScrollBar()->setValue(first);
}

void ReportArea::InsertLineBreak() {
  StartEditing();
  if (m_editor) m_editor->insertPlainText(QStringLiteral("\n"));
}

bool ReportArea::IsEditingKey(QKeyEvent* e) const {
  static constexpr QKeySequence::StandardKey kEditing[] = {
      QKeySequence::Delete,           QKeySequence::Backspace,        QKeySequence::Cut,
      QKeySequence::Paste,            QKeySequence::Undo,             QKeySequence::Redo,
      QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
      QKeySequence::DeleteCompleteLine, QKeySequence::InsertParagraphSeparator,
      QKeySequence::InsertLineSeparator,
  };
  for (const QKeySequence::StandardKey k : kEditing)
    if (e->matches(k)) return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  const QString text = e->text();
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // Ctrl and Alt alone are shortcuts; both together are AltGr on some keyboards.
  return !text.isEmpty() && text.front().isPrint() && (mods == Qt::NoModifier || mods == (Qt::ControlModifier | Qt::AltModifier));
}

// ---- geometry

qreal ReportArea::LineHeight() const {
  if (m_lineHeight > 0) return m_lineHeight;
  // The height the editor's layout gives a line of this font.
  QTextLayout layout(QStringLiteral("x"), font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLeadingIncluded(true);
  layout.endLayout();
  m_lineHeight = std::max<qreal>(1, line.height());
  m_textHeight = std::min(m_lineHeight, line.ascent() + line.descent());
  return m_lineHeight;
}

// Where the first line in view starts, as in the editor: below the margin
// at the top; scrolled, at the top of the view, or, inside one of its
// paragraphs of grouped lines, where the text of the line above ends.
qreal ReportArea::TextTop() const {
  const int first = verticalScrollBar()->value();
  if (first == 0) return kMargin;
  const int inParagraph = first % EditorLayout::kLinesPerParagraph;
  if (inParagraph == 0) return 0;
  const qreal h = LineHeight();
  const qreal above = (inParagraph - 1) * h + m_textHeight;
  return inParagraph * h - (EditorLayout::kWholePixelScroll ? std::floor(above) : above);
}

void ReportArea::LayOut(QTextLayout& layout, int line) const {
  layout.setText(LineText(line));
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(EditorLayout::kTabStop);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine l = layout.createLine();
  l.setLeadingIncluded(true);
  l.setLineWidth(1e7);
  l.setPosition(QPointF(0, 0));
  layout.endLayout();
}

size_t ReportArea::OffsetAt(QPoint p) const {
  const int lines = static_cast<int>(m_lineStarts.size());
  const qreal y = p.y() - TextTop();
  const int line = std::clamp(verticalScrollBar()->value() + static_cast<int>(std::floor(y / LineHeight())), 0, lines - 1);
  QTextLayout layout;
  LayOut(layout, line);
  const int column = layout.lineAt(0).xToCursor(p.x() + m_xOffset - kMargin);
  return std::min(LineEnd(line), LineStart(line) + static_cast<size_t>(std::max(0, column)));
}

qreal ReportArea::CaretX(size_t offset) const {
  const int line = LineOf(offset);
  QTextLayout layout;
  LayOut(layout, line);
  return layout.lineAt(0).cursorToX(static_cast<int>(offset - LineStart(line)));
}

void ReportArea::UpdateScrollRange() {
  const int fit = std::max(1, static_cast<int>((viewport()->height() - 2 * kMargin) / LineHeight()));
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, static_cast<int>(m_lineStarts.size()) - fit));
  bar->setPageStep(fit);
}

void ReportArea::EnsureCaretVisible() {
  const int line = LineOf(m_caret);
  QScrollBar* bar = verticalScrollBar();
  const int fit = bar->pageStep();
  if (line < bar->value()) {
    bar->setValue(line);
  } else if (line >= bar->value() + fit) {
    bar->setValue(line - fit + 1);
  }
  const int x = static_cast<int>(std::ceil(CaretX(m_caret)));
  const int width = viewport()->width() - 2 * kMargin;
  const int old = m_xOffset;
  if (x < m_xOffset) {
    m_xOffset = std::max(0, x - width / 4);
  } else if (x > m_xOffset + width) {
    m_xOffset = x - width + width / 4;
  }
  if (m_xOffset != old) viewport()->update();
}

// ---- caret and selection

size_t ReportArea::Moved(size_t from, Move move) const {
  const int line = LineOf(from);
  const int last = static_cast<int>(m_lineStarts.size()) - 1;
  const auto inLine = [&](int target) {
    QTextLayout layout;
    LayOut(layout, target);
    const qreal x = m_wantedX >= 0 ? m_wantedX : CaretX(from);
    const int column = layout.lineAt(0).xToCursor(x);
    return std::min(LineEnd(target), LineStart(target) + static_cast<size_t>(std::max(0, column)));
  };
  switch (move) {
    case Move::Left:
      if (from == LineStart(line)) return line > 0 ? LineEnd(line - 1) : from;
      return from - 1;
    case Move::Right:
      if (from == LineEnd(line)) return line < last ? LineStart(line + 1) : from;
      return from + 1;
    case Move::WordLeft:
    case Move::WordRight: {
      const bool right = move == Move::WordRight;
      if (right ? from == LineEnd(line) : from == LineStart(line)) return Moved(from, right ? Move::Right : Move::Left);
      QTextLayout layout;
      LayOut(layout, line);
      const int column = static_cast<int>(from - LineStart(line));
      const int to = right ? layout.nextCursorPosition(column, QTextLayout::SkipWords)
                           : layout.previousCursorPosition(column, QTextLayout::SkipWords);
      return LineStart(line) + static_cast<size_t>(to);
    }
    case Move::Up:
      return line > 0 ? inLine(line - 1) : LineStart(0);
    case Move::Down:
      return line < last ? inLine(line + 1) : m_bytes.size();
    case Move::PageUp:
      return inLine(std::max(0, line - verticalScrollBar()->pageStep()));
    case Move::PageDown:
      return inLine(std::min(last, line + verticalScrollBar()->pageStep()));
    case Move::LineStart:
      return LineStart(line);
    case Move::LineEnd:
      return LineEnd(line);
    case Move::Start:
      return 0;
    case Move::End:
      return m_bytes.size();
  }
  return from;
}

void ReportArea::MoveCaret(size_t to, bool keepAnchor, bool keepX) {
  if (!keepX) m_wantedX = -1;
  const bool hadSelection = m_caret != m_anchor;
  m_caret = std::min(to, m_bytes.size());
  if (!keepAnchor) m_anchor = m_caret;
  EnsureCaretVisible();
  RestartBlink();
  if (hadSelection || keepAnchor) viewport()->update();
}

void ReportArea::SelectWordAt(size_t offset) {
  const int line = LineOf(offset);
  QTextLayout layout;
  LayOut(layout, line);
  const int column = static_cast<int>(offset - LineStart(line));
  // The word the editor would select: the text's own word boundaries.
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, layout.text());
  words.setPosition(column);
  int from = words.isAtBoundary() ? column : static_cast<int>(words.toPreviousBoundary());
  words.setPosition(column);
  int to = static_cast<int>(words.toNextBoundary());
  if (from < 0) from = 0;
  if (to < 0) to = column;
  m_anchor = LineStart(line) + static_cast<size_t>(from);
  m_caret = LineStart(line) + static_cast<size_t>(to);
  m_wantedX = -1;
  EnsureCaretVisible();
  viewport()->update();
}

// The line and its break, as the editor's triple click takes its paragraph.
void ReportArea::SelectLineAt(size_t offset) {
  const int line = LineOf(offset);
  const size_t next = static_cast<size_t>(line) + 1;
  m_anchor = LineStart(line);
  m_caret = next < m_lineStarts.size() ? m_lineStarts[next] : m_bytes.size();
  m_wantedX = -1;
  EnsureCaretVisible();
  viewport()->update();
}

void ReportArea::RestartBlink() {
  if (!hasFocus() || m_editor) return;
  m_caretOn = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (flash >= 2) {
    m_blink.start(flash / 2, this);
  } else {
    m_blink.stop();
  }
  viewport()->update();
}

// ---- events

bool ReportArea::event(QEvent* e) {
  // The keys the area answers are not shortcuts of the window.
  if (e->type() == QEvent::ShortcutOverride && !m_editor) {
    auto* key = static_cast<QKeyEvent*>(e);
    bool mine = key == QKeySequence::Copy || key == QKeySequence::SelectAll || IsEditingKey(key);
    for (const MoveKey& m : kMoveKeys) mine = mine || key->matches(m.key);
    if (mine) {
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void ReportArea::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const qreal h = LineHeight();
  const int first = verticalScrollBar()->value();
  const int lines = static_cast<int>(m_lineStarts.size());
  const size_t selFrom = std::min(m_caret, m_anchor), selTo = std::max(m_caret, m_anchor);
  const QPalette& pal = palette();
  QTextCharFormat selected;
  // The editor's colours: the inactive ones when it has not the focus.
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  selected.setBackground(pal.brush(group, QPalette::Highlight));
  selected.setForeground(pal.brush(group, QPalette::HighlightedText));
  painter.setPen(pal.color(QPalette::Text));
  const qreal firstTop = TextTop();
  // The line above may reach into the view with its descenders.
  for (int line = std::max(0, first - 1); line < lines; ++line) {
    const qreal top = firstTop + (line - first) * h;
    if (top > clip.bottom()) break;
    if (top + h <= clip.top()) continue;
    QTextLayout layout;
    LayOut(layout, line);
    QList<QTextLayout::FormatRange> ranges;
    const size_t start = LineStart(line), end = LineEnd(line);
    if (selFrom < selTo && selFrom <= end && selTo >= start) {
      // One past the text is the line break, which the layout highlights as the editor's does.
      const size_t a = std::max(selFrom, start), b = std::min(selTo, end);
      if (b > a) ranges.push_back({static_cast<int>(a - start), static_cast<int>(b - a), selected});
    }
    const QPointF at(kMargin - m_xOffset, top);
    layout.draw(&painter, at, ranges);
    if (m_caretOn && hasFocus() && LineOf(m_caret) == line)
      layout.drawCursor(&painter, at, static_cast<int>(m_caret - start), 1);
  }
}

void ReportArea::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (m_editor) m_editor->setGeometry(rect());
  UpdateScrollRange();
}

void ReportArea::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_lineHeight = 0;
    UpdateScrollRange();
    viewport()->update();
  }
}

void ReportArea::scrollContentsBy(int, int) { viewport()->update(); }

void ReportArea::keyPressEvent(QKeyEvent* e) {
  if (m_editor) {
    // Passed on by the editor: the window's. Sent here: the editor's.
    if (m_editor->TakePassedOn()) return e->ignore();
    QCoreApplication::sendEvent(m_editor, e);
    return;
  }
  if (e == QKeySequence::SelectAll) {
    selectAll();
    if (m_caret != m_anchor) PutSelectionOnClipboard(QClipboard::Selection);
    return e->accept();
  }
  if (e == QKeySequence::Copy) {
    copy();
    return e->accept();
  }

  for (const auto& m : kMoveKeys) {
    if (!e->matches(m.key)) continue;
    size_t to;
    if (!m.select && m_caret != m_anchor && (m.move == Move::Left || m.move == Move::Right)) {
      // A selection collapses to the end the arrow points at.
      to = m.move == Move::Left ? std::min(m_caret, m_anchor) : std::max(m_caret, m_anchor);
    } else {
      to = Moved(m_caret, m.move);
    }
    const bool vertical = m.move == Move::Up || m.move == Move::Down || m.move == Move::PageUp || m.move == Move::PageDown;
    if (vertical && m_wantedX < 0) m_wantedX = CaretX(m_caret);
    if (m.move == Move::PageUp || m.move == Move::PageDown) {
      QScrollBar* bar = verticalScrollBar();
      bar->setValue(bar->value() + (m.move == Move::PageDown ? bar->pageStep() : -bar->pageStep()));
    }
    MoveCaret(to, m.select, vertical);
    // As a mouse selection, a keyboard one is the X selection.
    if (m.select && m_caret != m_anchor) PutSelectionOnClipboard(QClipboard::Selection);
    return e->accept();
  }
  if (IsEditingKey(e)) {
    StartEditing();
    if (m_editor) QCoreApplication::sendEvent(m_editor, e);
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void ReportArea::inputMethodEvent(QInputMethodEvent* e) {
  if (!m_editor && e->commitString().isEmpty() && e->preeditString().isEmpty()) return e->ignore();
  StartEditing();
  if (m_editor) QCoreApplication::sendEvent(m_editor, e);
}

QVariant ReportArea::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      const int line = LineOf(m_caret) - verticalScrollBar()->value();
      const int x = static_cast<int>(CaretX(m_caret)) + kMargin - m_xOffset;
      return QRect(x, static_cast<int>(TextTop() + line * LineHeight()), 1, static_cast<int>(LineHeight()))
          .translated(viewport()->pos());
    }
    case Qt::ImCursorPosition:
      return static_cast<int>(m_caret - LineStart(LineOf(m_caret)));
    case Qt::ImAnchorPosition:
      return static_cast<int>(m_anchor - LineStart(LineOf(m_caret)));
    case Qt::ImSurroundingText:
      return LineText(LineOf(m_caret));
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void ReportArea::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    // Pasting the selection is an edit.
    MoveCaret(OffsetAt(e->position().toPoint()), false);
    StartEditing();
    if (m_editor) QCoreApplication::sendEvent(m_editor->viewport(), e);
    return;
  }
  if (e->button() != Qt::LeftButton) return e->ignore();
  const QPoint p = e->position().toPoint();
  if (m_tripleClick.isActive() && (p - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
    m_tripleClick.stop();
    SelectLineAt(OffsetAt(p));
    PutSelectionOnClipboard(QClipboard::Selection);
    return e->accept();
  }
  MoveCaret(OffsetAt(p), e->modifiers() & Qt::ShiftModifier);
  m_selecting = true;
  e->accept();
}

void ReportArea::mouseMoveEvent(QMouseEvent* e) {
  if (!m_selecting || !(e->buttons() & Qt::LeftButton)) return e->ignore();
  DragTo(e->position().toPoint());
}

void ReportArea::DragTo(QPoint p) {
  m_dragAt = p;
  const int height = viewport()->height();
  const int past = p.y() < 0 ? -p.y() : p.y() >= height ? p.y() - height + 1 : 0;
  if (past > 0) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (p.y() < 0 ? -1 : 1));
    p.setY(std::clamp(p.y(), 0, height - 1));
    // A line about every 100 ms just past the edge, every few ms far away.
    const int near = std::max(past, 7);
    m_autoScroll.start(std::max(1, 4900 / (near * near)), this);
  } else {
    m_autoScroll.stop();
  }
  MoveCaret(OffsetAt(p), true);
}

void ReportArea::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return e->ignore();
  m_selecting = false;
  m_autoScroll.stop();
  if (m_caret != m_anchor) PutSelectionOnClipboard(QClipboard::Selection);
}

void ReportArea::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return e->ignore();
  m_selecting = false;
  m_autoScroll.stop();
  SelectWordAt(OffsetAt(e->position().toPoint()));
  PutSelectionOnClipboard(QClipboard::Selection);
  m_doubleClickAt = e->position().toPoint();
  m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

QMenu* ReportArea::MakeContextMenu() {
  auto* menu = new QMenu(this);
  const bool selection = m_caret != m_anchor;
  QAction* undo = menu->addAction(MenuText("&Undo", QKeySequence::Undo));
  undo->setEnabled(false);
  QAction* redo = menu->addAction(MenuText("&Redo", QKeySequence::Redo));
  redo->setEnabled(false);
  menu->addSeparator();
  // The editing ones hand over to the editor, which then does them.
  const auto editing = [this](void (QPlainTextEdit::*what)()) {
    return [this, what] {
      StartEditing();
      if (m_editor) (m_editor->*what)();
    };
  };
  QAction* cut = menu->addAction(MenuText("Cu&t", QKeySequence::Cut), this, editing(&QPlainTextEdit::cut));
  cut->setEnabled(selection);
  QAction* copyAction = menu->addAction(MenuText("&Copy", QKeySequence::Copy), this, [this] { copy(); });
  copyAction->setEnabled(selection);
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  QAction* paste = menu->addAction(MenuText("&Paste", QKeySequence::Paste), this, editing(&QPlainTextEdit::paste));
  paste->setEnabled(clip && clip->hasText());
  QAction* remove = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Delete"), this, [this] {
    StartEditing();
    if (m_editor) m_editor->textCursor().removeSelectedText();
  });
  remove->setEnabled(selection);
  menu->addSeparator();
  QAction* all = menu->addAction(MenuText("Select All", QKeySequence::SelectAll), this, [this] { selectAll(); });
  all->setEnabled(!m_bytes.empty());
  return menu;
}

void ReportArea::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = MakeContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void ReportArea::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  RestartBlink();
}

void ReportArea::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  m_blink.stop();
  m_caretOn = false;
  viewport()->update();
}

void ReportArea::timerEvent(QTimerEvent* e) {
  if (e->timerId() == m_tripleClick.timerId()) return m_tripleClick.stop();
  if (e->timerId() == m_autoScroll.timerId()) {
    if (!m_selecting || m_editor) return m_autoScroll.stop();
    return DragTo(m_dragAt);
  }
  if (e->timerId() != m_blink.timerId()) return QAbstractScrollArea::timerEvent(e);
  m_caretOn = !m_caretOn;
  viewport()->update();
}

}  // namespace zelvor
