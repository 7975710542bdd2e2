#pragma once
// The modal dialog base: a window built from a template, a table of message
// and command handlers searched before the base's own, field exchange, and
// the few window services the program's handlers call.
#include <QIcon>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Template.h"

class QAction;
class QDialog;
class QWidget;

namespace zelvor {

class CDataExchange;
class PaintContext;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr unsigned MF_STRING = 0x0000, MF_SEPARATOR = 0x0800;
inline constexpr int SM_CXICON = 32, SM_CYICON = 32;

using HICON = QIcon;

enum class Message { Command, Paint, Size, SysCommand, QueryDragIcon };

struct MessageArgs {
  PaintContext* dc = nullptr;  // Paint
  unsigned type = 0;           // Size: SIZE_*
  int cx = 0, cy = 0;          // Size: new client size
  intptr_t lParam = 0;         // SysCommand
  HICON icon;                  // QueryDragIcon: the answer
};

class CDialog;

struct MessageEntry {
  Message message;
  unsigned id;  // command or system command number; 0 for the others
  std::function<void(CDialog&, MessageArgs&)> call;
};

// A class's table; lookups fall through to the base table.
class MessageMap {
 public:
  MessageMap(const MessageMap* base, std::vector<MessageEntry> entries);
  const MessageEntry* Find(Message message, unsigned id) const;

 private:
  const MessageMap* m_base;
  std::vector<MessageEntry> m_entries;
};

// Table entries binding a member of a class derived from CDialog.
template <class D>
MessageEntry CommandEntry(unsigned id, void (D::*fn)()) {
  return {Message::Command, id, [fn](CDialog& w, MessageArgs&) { (static_cast<D&>(w).*fn)(); }};
}
template <class D>
MessageEntry PaintEntry(void (D::*fn)(PaintContext&)) {
  return {Message::Paint, 0, [fn](CDialog& w, MessageArgs& a) { (static_cast<D&>(w).*fn)(*a.dc); }};
}
template <class D>
MessageEntry SizeEntry(void (D::*fn)(unsigned, int, int)) {
  return {Message::Size, 0, [fn](CDialog& w, MessageArgs& a) { (static_cast<D&>(w).*fn)(a.type, a.cx, a.cy); }};
}
// Every system command goes to this handler; it passes on what it does not handle.
template <class D>
MessageEntry SysCommandEntry(void (D::*fn)(unsigned, intptr_t)) {
  return {Message::SysCommand, 0, [fn](CDialog& w, MessageArgs& a) { (static_cast<D&>(w).*fn)(a.type, a.lParam); }};
}
template <class D>
MessageEntry QueryDragIconEntry(HICON (D::*fn)()) {
  return {Message::QueryDragIcon, 0, [fn](CDialog& w, MessageArgs& a) { a.icon = (static_cast<D&>(w).*fn)(); }};
}

// The window's system menu: Close, then whatever a dialog appends.
class SystemMenu {
 public:
  struct Item {
    unsigned flags;
    unsigned id;
    std::string text;  // CP1251
  };
  SystemMenu();
  void AppendMenu(unsigned flags, unsigned id = 0, std::string_view textCp1251 = {});
  const std::vector<Item>& Items() const { return m_items; }

 private:
  std::vector<Item> m_items;
};

class DialogWindow;
class ClientArea;

class CDialog {
 public:
  // `parent` may be null: the dialog is then owned by the active modal
  // window, else the application's main window.
  explicit CDialog(const DialogTemplate& dialogTemplate, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window, initialises it and runs it modally through the seam.
  // The window is destroyed before this returns.
  int DoModal();
  // Creates, initialises and shows the window without a modal loop (tests,
  // and windows that a caller drives itself). EndDialog then only hides it.
  void Create();
  void DestroyWindow();
  void EndDialog(int result);
  bool HasEnded() const { return m_ended; }
  int Result() const { return m_result; }

  // Runs DoDataExchange; false when a field failed (its message was shown).
  bool UpdateData(bool saveAndValidate = true);

  // Issues a command as a button would; handlers run through the tables.
  void SendCommand(unsigned id);
  void SendSysCommand(unsigned id, intptr_t lParam = 0);
  HICON SendQueryDragIcon();
  // Looks the event up in the tables and runs its handler. A failed
  // allocation in a handler ends it with the message "Недостаточно памяти.".
  void Dispatch(Message message, unsigned id, MessageArgs& args);

  const DialogTemplate& Template() const { return m_template; }
  QDialog* Window() const;
  QWidget* ClientWidget() const;
  QWidget* GetDlgItem(int id) const;
  QAction* MenuCommand(unsigned id) const;
  // Shows a menu command as on or off; the menu bar draws its check box.
  void CheckMenuItem(unsigned id, bool checked);
  QSize GetClientSize() const;
  // Schedules a repaint of the whole client area (the background is always erased).
  void Invalidate(bool erase = true);
  bool IsIconic() const;
  void SetIcon(const HICON& icon, bool big);
  void SetWindowText(std::string_view captionCp1251);
  std::string GetWindowText() const;  // CP1251
  SystemMenu* GetSystemMenu(bool revert = false);
  // What Alt+Space does: pops the system menu up (non-blocking).
  void OpenSystemMenu();
  // The order Tab walks the controls in (listing every one that takes the
  // focus); the template order unless set. The first tab stop of the
  // template still takes the focus when the dialog opens. Call from
  // OnInitDialog (or after Create).
  void SetTabOrder(const std::vector<int>& ids);
  // The dialog's font and base units, once created.
  int DuToPixelsX(int du) const;
  int DuToPixelsY(int du) const;

  virtual const MessageMap* GetMessageMap() const;
  virtual void DoDataExchange(CDataExchange* pDX);
  // Base: shows the members in the controls; true puts the focus on the first tab stop.
  virtual bool OnInitDialog();
  // Base: reads the form and ends with IDOK when every field converts.
  virtual void OnOK();
  // Base: ends with IDCANCEL.
  virtual void OnCancel();

  // Default handlings that a derived handler passes on to.
  void OnSysCommand(unsigned nID, intptr_t lParam);
  void OnPaint(PaintContext& dc);
  void OnSize(unsigned type, int cx, int cy);

  static const MessageMap& BaseMessageMap();

 protected:
  CDialog* m_pParentWnd;

 private:
  friend class DialogWindow;
  friend class ClientArea;
  void CreateWindowFromTemplate();
  void InitDialog();

  const DialogTemplate& m_template;
  std::unique_ptr<DialogWindow> m_window;
  std::unique_ptr<SystemMenu> m_systemMenu;
  bool m_ended = false;
  int m_result = 0;
};

// The dialog whose handler runs now (the innermost one), or null.
CDialog* HandlingDialog();

// The application's title: the executable's file name without its extension.
std::string AppTitle();

// Draws a 32×32 icon at (x, y) through a paint context.
void DrawIcon(PaintContext& dc, int x, int y, const HICON& icon);

}  // namespace zelvor
