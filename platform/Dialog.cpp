/*
 * Builds windows from dialog templates and turns their Qt events into messages for CDialog
 * handlers. Buttons, menu items and keys end in SendCommand or SendSysCommand; Dispatch finds the
 * handler in the dialog's chain of message maps and calls it. DoModal creates the window,
 * initialises it, has the current seam run it and destroys it, while Create shows it and returns.
 * EndDialog records the result and closes the window. The window lives from
 * CreateWindowFromTemplate to DestroyWindow; outside that span the accessors return null or empty
 * values.
 */
#include "platform/Dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/App.h"
#include "platform/DataExchange.h"
#include "platform/DialogWindow.h"
#include "platform/MenuBarChecks.h"
#include "platform/MessageBox.h"
#include "platform/QtPaintContext.h"
#include "platform/ReportArea.h"
#include "platform/Seam.h"
#include "platform/WidgetText.h"
#include "text/Cp1251.h"

namespace zelvor {

// The base map is held by pointer and must outlive this one; a null base ends the chain.
MessageMap::MessageMap(const MessageMap* base, std::vector<MessageEntry> entries)
    : m_base(base), m_entries(std::move(entries)) {}

// Searches this map before its bases, so a derived dialog's entry for IDOK hides CDialog::OnOK.
// The id counts for Command alone: the first SysCommand entry found receives every system command
// and has to sort the ids itself.
const MessageEntry* MessageMap::Find(Message message, unsigned id) const {
  for (const MessageMap* map = this; map; map = map->m_base)
    for (const MessageEntry& e : map->m_entries)
      if (e.message == message && (message != Message::Command || e.id == id)) return &e;
  return nullptr;
}

// The system menu speaks Russian too; the platform's own item would say "Close".
SystemMenu::SystemMenu() { m_items.push_back({MF_STRING, SC_CLOSE, Cp1251Literal("&Закрыть")}); }

void SystemMenu::AppendMenu(unsigned flags, unsigned id, std::string_view textCp1251) {
  m_items.push_back({flags, id, std::string(textCp1251)});
}

// ---------------------------------------------------------------- widgets

ClientArea::ClientArea(CDialog& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog) {}

void ClientArea::paintEvent(QPaintEvent* event) {
  // A dialog without a Paint entry leaves before a painter is set up.
  if (!m_dialog.GetMessageMap()->Find(Message::Paint, 0)) return;
  QPainter painter(this);
  QtPaintContext dc(painter, event->rect());
  MessageArgs args;
  args.dc = &dc;
  m_dialog.Dispatch(Message::Paint, 0, args);
}

void ClientArea::resizeEvent(QResizeEvent*) {
  MessageArgs args;
  const QWidget* w = window();
  // The minimised or maximised state belongs to the top-level window, while cx and cy below are
  // the client area's own size.
  args.type = w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
  args.cx = width();
  args.cy = height();
  m_dialog.Dispatch(Message::Size, 0, args);
}

DialogWindow::DialogWindow(CDialog& dialog, QWidget* owner, Qt::WindowFlags flags)
    : QDialog(owner, flags), m_dialog(dialog) {}

// Qt calls this for Escape. It sends the command instead of closing, so the window stays open
// until a handler calls EndDialog.
void DialogWindow::reject() { m_dialog.SendCommand(IDCANCEL); }
void DialogWindow::accept() { m_dialog.SendCommand(IDOK); }

void DialogWindow::closeEvent(QCloseEvent* event) {
  // Set while EndDialog or DestroyWindow is at work: the close is then real and must not come back
  // as another command.
  if (m_ending) {
    event->accept();
    return;
  }
  // The close box and Alt+F4 are the system menu's Close.
  event->ignore();
  // With the base handlers this runs through OnSysCommand to IDCANCEL and OnCancel, which ends the
  // dialog.
  m_dialog.SendSysCommand(SC_CLOSE);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  // Enter presses the focused or the default push button; a window without
  // one takes it as command 1, as a dialog does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier, which is masked out; Enter with Ctrl, Shift or Alt
  // goes on to QDialog.
  if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
    bool button = false;
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) button = focused->autoDefault();
    // A visible default button counts even when disabled, so Enter does not slip past it as
    // command 1.
    for (QPushButton* pb : findChildren<QPushButton*>()) button = button || (pb->isDefault() && pb->isVisible());
    if (!button) {
      event->accept();
      m_dialog.SendCommand(IDOK);
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  // A multi-line edit without "want return": Enter presses the default
  // button, Ctrl+Enter starts a new line.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    ReportArea* area = ReportArea::Of(watched);
    if (area && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      if (key->modifiers() & Qt::ControlModifier) {
        area->InsertLineBreak();
        return true;
      }
      for (QPushButton* pb : findChildren<QPushButton*>())
        if (pb->isDefault() && pb->isVisible() && pb->isEnabled()) {
          pb->click();
          return true;
        }
      // With no enabled default button Enter is swallowed, so the edit never takes it as a line
      // break.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- CDialog

CDialog::CDialog(const DialogTemplate& dialogTemplate, CDialog* parent)
    : m_pParentWnd(parent), m_template(dialogTemplate) {
  // Without kSysMenu the pointer stays null, and GetSystemMenu and OpenSystemMenu do nothing.
  if (m_template.style & kSysMenu) m_systemMenu = std::make_unique<SystemMenu>();
}

// The window refers back to this dialog, so it is taken down while the dialog's members still
// exist.
CDialog::~CDialog() { DestroyWindow(); }

const MessageMap& CDialog::BaseMessageMap() {
  // Built on the first call, so a derived map can take it as its base whatever the order of static
  // initialisation.
  static const MessageMap map(nullptr, {
                                           CommandEntry(IDOK, &CDialog::OnOK),
                                           CommandEntry(IDCANCEL, &CDialog::OnCancel),
                                           SysCommandEntry(&CDialog::OnSysCommand),
                                       });
  return map;
}

const MessageMap* CDialog::GetMessageMap() const { return &BaseMessageMap(); }

void CDialog::DoDataExchange(CDataExchange*) {}

// True lets InitDialog choose the first focus; an override that has set the focus itself returns
// false.
bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // A field that fails to validate keeps the dialog open, with the focus where the exchange put
  // it.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(unsigned nID, intptr_t) {
  // The low four bits of a system command are not part of its id: 0xF063 is compared as 0xF060.
  if ((nID & 0xFFF0) == SC_CLOSE) SendCommand(IDCANCEL);
}

void CDialog::OnPaint(PaintContext&) {}
void CDialog::OnSize(unsigned, int, int) {}

namespace {
// The dialog whose handler is running now, null when none is.
CDialog* g_handling = nullptr;
}  // namespace

CDialog* HandlingDialog() { return g_handling; }

// A message without an entry is dropped and leaves args as the caller filled them. Running out of
// memory in a handler is reported and the dialog goes on; other exceptions pass through to the
// caller.
void CDialog::Dispatch(Message message, unsigned id, MessageArgs& args) {
  const MessageEntry* entry = GetMessageMap()->Find(message, id);
  if (!entry) return;
  // Handlers nest, as when a command opens a modal dialog that dispatches its own messages. The
  // destructor puts the outer dialog back, also when the handler throws.
  struct Handling {
    explicit Handling(CDialog* dialog) : previous(std::exchange(g_handling, dialog)) {}
    ~Handling() { g_handling = previous; }
    CDialog* previous;
  } handling(this);
  try {
    entry->call(*this, args);
  } catch (const std::bad_alloc&) {
    AfxMessageBox(Cp1251Literal("Недостаточно памяти."), MB_ICONWARNING);
  } catch (const std::length_error&) {
    // A text grown past what a string can hold is the same failure.
    AfxMessageBox(Cp1251Literal("Недостаточно памяти."), MB_ICONWARNING);
  }
}

void CDialog::SendCommand(unsigned id) {
  MessageArgs args;
  Dispatch(Message::Command, id, args);
}

void CDialog::SendSysCommand(unsigned id, intptr_t lParam) {
  MessageArgs args;
  args.type = id;
  args.lParam = lParam;
  Dispatch(Message::SysCommand, id, args);
}

// Without a handler the returned icon is the one MessageArgs starts with.
HICON CDialog::SendQueryDragIcon() {
  MessageArgs args;
  Dispatch(Message::QueryDragIcon, 0, args);
  return args.icon;
}

// Fields exchanged before the failing one have already been written to their members; a false
// return does not roll them back.
bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeStopped&) {
    return false;
  }
  return true;
}

namespace {

Qt::WindowFlags FlagsFor(const DialogTemplate& t) {
  // CustomizeWindowHint switches off Qt's default title bar buttons, so just those the template's
  // style asks for appear.
  Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (t.style & kSysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (t.style & kMaximizeBox) f |= Qt::WindowMaximizeButtonHint;
  if (t.style & kMinimizeBox) f |= Qt::WindowMinimizeButtonHint;
  return f;
}

QWidget* MakeControl(const ControlTemplate& c, DialogWindow& w) {
  QWidget* parent = w.m_client;
  const QString text = QString::fromUtf8(c.text);
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* b = new QPushButton(text, parent);
      // Makes a focused button the one Enter presses; keyPressEvent checks the same flag.
      b->setAutoDefault(true);
      if (c.kind == ControlKind::DefPushButton) b->setDefault(true);
      // The id and the dialog pointer are copied because the lambda outlives this call's
      // references.
      const int id = c.id;
      CDialog* dlg = &w.m_dialog;
      QObject::connect(b, &QPushButton::clicked, b, [dlg, id] { dlg->SendCommand(static_cast<unsigned>(id)); });
      return b;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(text, parent);
      e->setFrame(true);
      return e;
    }
    case ControlKind::MultiLineEdit: {
      auto* e = new ReportArea(parent);
      // Sends the edit's key events through DialogWindow::eventFilter, which gives Enter and
      // Ctrl+Enter their meaning.
      e->AddKeyFilter(&w);
      return e;
    }
    case ControlKind::Static: {
      auto* l = new QLabel(text, parent);
      // Keeps Qt from reading a text that looks like markup as rich text.
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setWordWrap(true);
      l->setFocusPolicy(Qt::NoFocus);
      return l;
    }
    case ControlKind::Picture: {
      auto* l = new QLabel(parent);
      l->setFocusPolicy(Qt::NoFocus);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      if (c.image) l->setPixmap(QPixmap::fromImage(c.image()));
      return l;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
  }
  return nullptr;
}

// The menu bar of the template's commands, above the client area.
void AddMenuBar(CDialog& dialog, DialogWindow& w, const MenuTemplate& menu, QVBoxLayout& layout) {
  w.m_menuBar = new QMenuBar(&w);
  for (const MenuItemTemplate& item : menu.items) {
    QAction* a = w.m_menuBar->addAction(QString::fromUtf8(item.text));
    const unsigned id = static_cast<unsigned>(item.id);
    QObject::connect(a, &QAction::triggered, &w, [&dialog, id] { dialog.SendCommand(id); });
    // Kept by id so that MenuCommand and CheckMenuItem can find the action later.
    w.m_menuCommands[id] = a;
  }
  ShowMenuBarChecks(w.m_menuBar);
  layout.setMenuBar(w.m_menuBar);
}

void AddControls(DialogWindow& w, const DialogTemplate& t) {
  for (const ControlTemplate& c : t.controls) {
    QWidget* control = MakeControl(c, w);
    control->setGeometry(DuToPixels(w.m_units, c.x, c.y, c.cx, c.cy));
    // Controls with IDC_STATIC share that id, so they cannot be looked up. Of two controls with
    // another id in common, the later one is found.
    if (c.id != IDC_STATIC) w.m_controls[c.id] = control;
  }
}

// The client area gets the template's size; only a sizing border lets the user change it.
QSize SizeWindow(DialogWindow& w, const DialogTemplate& t, QVBoxLayout& layout) {
  const QRect client = DuToPixels(w.m_units, t.x, t.y, t.cx, t.cy);
  // The menu bar takes its height from the window, so it is added on top: a client of 400 by 300
  // under a 22 pixel bar needs 400 by 322.
  const int menuHeight = w.m_menuBar ? w.m_menuBar->sizeHint().height() : 0;
  w.m_client->setMinimumSize(0, 0);
  const QSize size(client.width(), client.height() + menuHeight);
  if (t.style & kSizingBorder) {
    w.resize(size);
  } else {
    w.setFixedSize(size);
  }
  // Lays the window out now, so that the client area has its size before OnInitDialog asks for it.
  layout.activate();
  return size;
}

// Centred on the owner (or the screen), or at x, y of the owner's client area.
void PlaceWindow(DialogWindow& w, const DialogTemplate& t, QWidget* owner, QSize size) {
  QPoint origin;
  if (t.style & kCentered) {
    const QRect area = owner ? owner->frameGeometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                 : QRect(0, 0, 1024, 768));
    // A 400 by 300 window over an area centred on (960, 540) starts at (760, 390).
    origin = area.center() - QPoint(size.width() / 2, size.height() / 2);
  } else {
    QPoint base;
    // The client area's corner is used because a menu bar may lie above it. Without an owner, base
    // stays (0, 0) and the template's position is relative to the screen.
    if (auto* ownerWindow = dynamic_cast<DialogWindow*>(owner))
      base = ownerWindow->m_client->mapToGlobal(QPoint(0, 0));
    else if (owner)
      base = owner->mapToGlobal(QPoint(0, 0));
    origin = base + DuToPixels(w.m_units, t.x, t.y, t.cx, t.cy).topLeft();
  }
  w.move(origin);
}

}  // namespace

void CDialog::CreateWindowFromTemplate() {
  // Removes a window left from an earlier run; with the result reset as well, one dialog object
  // can be shown repeatedly.
  DestroyWindow();
  m_ended = false;
  m_result = 0;
  QWidget* owner = ModalOwner(m_pParentWnd);
  m_window = std::make_unique<DialogWindow>(*this, owner, FlagsFor(m_template));
  DialogWindow& w = *m_window;
  w.setWindowTitle(QString::fromUtf8(m_template.caption));
  w.setFont(DialogFont(m_template));
  // AddControls, SizeWindow and PlaceWindow convert dialog units with this, so it has to be set
  // before them.
  w.m_units = TemplateBaseUnits(m_template);

  auto* layout = new QVBoxLayout(&w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Comes before SizeWindow, which adds the bar's height.
  if (m_template.menu) AddMenuBar(*this, w, *m_template.menu, *layout);
  w.m_client = new ClientArea(*this, &w);
  layout->addWidget(w.m_client);
  AddControls(w, m_template);
  // SizeWindow runs first, as an argument, and gives PlaceWindow the size it centres.
  PlaceWindow(w, m_template, owner, SizeWindow(w, m_template, *layout));

  auto* altSpace = new QShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Space), &w);
  altSpace->setContext(Qt::WindowShortcut);
  QObject::connect(altSpace, &QShortcut::activated, &w, [this] { OpenSystemMenu(); });
}

void CDialog::InitDialog() {
  if (!OnInitDialog()) return;
  // Focus to the first tab stop in template order.
  for (const ControlTemplate& c : m_template.controls) {
    QWidget* control = GetDlgItem(c.id);
    // Skips labels, which take no focus, disabled controls, and those GetDlgItem does not know.
    if (control && control->focusPolicy() != Qt::NoFocus && control->isEnabled()) {
      control->setFocus(Qt::TabFocusReason);
      break;
    }
  }
}

void CDialog::SetTabOrder(const std::vector<int>& ids) {
  QWidget* previous = nullptr;
  for (const int id : ids) {
    QWidget* control = GetDlgItem(id);
    // An unknown id does not break the chain: if 99 is missing, {1, 99, 2} links 1 to 2.
    if (!control) continue;
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

int CDialog::DoModal() {
  CreateWindowFromTemplate();
  InitDialog();
  // OnInitDialog may already have called EndDialog; the window is then never run and that result
  // is returned.
  const int result = m_ended ? m_result : CurrentSeam().RunDialog(*this);
  DestroyWindow();
  return result;
}

// Returns with the window open, so the dialog object must live on. EndDialog closes such a window
// but does not delete it; DestroyWindow or the destructor does.
void CDialog::Create() {
  CreateWindowFromTemplate();
  InitDialog();
  if (!m_ended) m_window->show();
}

void CDialog::DestroyWindow() {
  if (!m_window) return;
  // Lets a close event that arrives during the teardown be accepted instead of becoming a cancel
  // command.
  m_window->m_ending = true;
  m_window->hide();
  m_window.reset();
}

// May be called from within a handler: the window is closed but not deleted, so the button or menu
// item that sent the command still exists when the handler returns.
void CDialog::EndDialog(int result) {
  m_ended = true;
  m_result = result;
  if (m_window) {
    m_window->m_ending = true;
    // Ends a running exec(). The flag around it keeps a close event raised here from coming back
    // as a command, and is cleared so that a window shown again handles its close box as before.
    m_window->QDialog::done(result);
    m_window->m_ending = false;
  }
}

int ExecDialog(CDialog& dialog) {
  // An ended dialog must not enter exec(), since the EndDialog that would have stopped the loop
  // has already happened.
  if (dialog.HasEnded() || !dialog.Window()) return dialog.Result();
  dialog.Window()->exec();
  return dialog.Result();
}

QDialog* CDialog::Window() const { return m_window.get(); }
QWidget* CDialog::ClientWidget() const { return m_window ? m_window->m_client : nullptr; }

// Null before the window exists and for an unknown id, so callers have to check.
QWidget* CDialog::GetDlgItem(int id) const {
  if (!m_window) return nullptr;
  const auto it = m_window->m_controls.find(id);
  return it == m_window->m_controls.end() ? nullptr : it->second;
}

QAction* CDialog::MenuCommand(unsigned id) const {
  if (!m_window) return nullptr;
  const auto it = m_window->m_menuCommands.find(id);
  return it == m_window->m_menuCommands.end() ? nullptr : it->second;
}

void CDialog::CheckMenuItem(unsigned id, bool checked) {
  if (QAction* a = MenuCommand(id)) {
    // Has to precede setChecked for the mark to show. Qt then toggles a checkable item itself on
    // each click, before the command is sent, so the command's handler has to set its own state
    // here if the two are to agree.
    a->setCheckable(true);
    a->setChecked(checked);
    // Has the layout ask the bar for its size again after the change.
    if (QWidget* bar = m_window ? m_window->m_menuBar : nullptr) bar->updateGeometry();
  }
}

// Without a window this is QSize(), which is -1 by -1 and not 0 by 0.
QSize CDialog::GetClientSize() const { return m_window ? m_window->m_client->size() : QSize(); }

void CDialog::Invalidate(bool) {
  // Schedules a repaint for the event loop; several calls before it runs are merged into one.
  if (m_window) m_window->m_client->update();
}

bool CDialog::IsIconic() const { return m_window && m_window->isMinimized(); }

void CDialog::SetIcon(const HICON& icon, bool) {
  if (m_window) m_window->setWindowIcon(icon);
}

void CDialog::SetWindowText(std::string_view captionCp1251) {
  // Takes CP1251, unlike the template's caption, which is read as UTF-8.
  if (m_window) m_window->setWindowTitle(ToWidgetText(captionCp1251));
}

std::string CDialog::GetWindowText() const {
  return m_window ? FromWidgetText(m_window->windowTitle()) : std::string();
}

// With revert, appended items are dropped and pointers from earlier calls become invalid.
SystemMenu* CDialog::GetSystemMenu(bool revert) {
  if (!m_systemMenu) return nullptr;
  if (revert) m_systemMenu = std::make_unique<SystemMenu>();
  return m_systemMenu.get();
}

void CDialog::OpenSystemMenu() {
  if (!m_window || !m_systemMenu) return;
  // The popup is rebuilt at each opening, so items appended since the last one appear.
  delete m_window->m_systemMenu;
  auto* menu = new QMenu(m_window.get());
  m_window->m_systemMenu = menu;
  for (const SystemMenu::Item& item : m_systemMenu->Items()) {
    if (item.flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(ToWidgetText(item.text));
    const unsigned id = item.id;
    QObject::connect(a, &QAction::triggered, m_window.get(), [this, id] { SendSysCommand(id); });
  }
  // popup() returns at once; the menu lives on as the window's child and its actions send their
  // commands later.
  menu->popup(m_window->mapToGlobal(QPoint(0, 0)));
}

// The qualified name picks the free function; unqualified, it would find this member.
int CDialog::DuToPixelsX(int du) const { return m_window ? zelvor::DuToPixelsX(m_window->m_units, du) : 0; }
int CDialog::DuToPixelsY(int du) const { return m_window ? zelvor::DuToPixelsY(m_window->m_units, du) : 0; }

std::string AppTitle() {
  if (!QCoreApplication::instance()) return "zelvor";
  // Drops the folder and the last suffix: "/opt/a.b.exe" gives "a.b".
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

void DrawIcon(PaintContext& dc, int x, int y, const HICON& icon) {
  const QImage image = icon.pixmap(SM_CXICON, SM_CYICON).toImage().convertToFormat(QImage::Format_RGBX8888);
  // An icon without a picture draws nothing.
  if (image.isNull()) return;
  // The size comes from the image, as the icon may supply another than was asked for. Rows are
  // packed without gaps: at 32 by 32, row 1 starts at byte 128 of 4096.
  std::vector<uint8_t> pixels(static_cast<size_t>(image.width()) * image.height() * 4);
  for (int row = 0; row < image.height(); ++row)
    std::memcpy(pixels.data() + static_cast<size_t>(row) * image.width() * 4, image.constScanLine(row),
                static_cast<size_t>(image.width()) * 4);
  dc.DrawRgbx(x, y, pixels.data(), image.width(), image.height());
}

}  // namespace zelvor
