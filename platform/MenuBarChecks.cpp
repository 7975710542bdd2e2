#include "platform/MenuBarChecks.h"

#include <QAction>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace zelvor {
namespace {

// Over whatever the application's style is at the time.
class MenuBarCheckStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuBarItem && Checkable(option, widget)) s.rwidth() += Room(widget);
    return s;
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuBarItem || !item) return QProxyStyle::drawControl(element, option, painter, widget);
    QStyleOptionMenuItem shown = *item;
    // Reached from the keyboard (Alt, then the arrows) the bar has the focus
    // and an item is selected, but Fusion highlights an item only while it
    // is pressed: the highlight shows where the keys are.
    if ((item->state & State_Selected) && widget && widget->hasFocus()) shown.state |= State_Sunken;
    const QAction* action = Checkable(option, widget);
    if (!action) return QProxyStyle::drawControl(element, &shown, painter, widget);
    // The item as the style draws it, its text moved right; the box in the room before it.
    QStyleOptionMenuItem moved = shown;
    const int room = Room(widget);
    moved.rect.adjust(room, 0, 0, 0);
    QProxyStyle::drawControl(element, &moved, painter, widget);
    QStyleOptionButton box;
    box.QStyleOption::operator=(*option);
    const int w = Indicator(widget);
    box.rect = QRect(item->rect.left() + room - w, item->rect.center().y() - w / 2, w, w);
    box.state = (option->state & (State_Enabled | State_Active)) | (action->isChecked() ? State_On : State_Off);
    QProxyStyle::drawPrimitive(PE_IndicatorCheckBox, &box, painter, widget);
  }

 private:
  // The bar's checkable command this item is, found by its text (a bar's texts differ).
  static const QAction* Checkable(const QStyleOption* option, const QWidget* widget) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* bar = qobject_cast<const QMenuBar*>(widget);
    if (!item || !bar) return nullptr;
    for (const QAction* a : bar->actions())
      if (a->isCheckable() && a->text() == item->text) return a;
    return nullptr;
  }
  int Indicator(const QWidget* widget) const { return pixelMetric(PM_IndicatorWidth, nullptr, widget); }
  int Room(const QWidget* widget) const { return Indicator(widget) + pixelMetric(PM_CheckBoxLabelSpacing, nullptr, widget); }
};

}  // namespace

void ShowMenuBarChecks(QMenuBar* bar) {
  auto* style = new MenuBarCheckStyle;
  // setStyle takes no ownership, so the bar, as parent, deletes the style with itself.
  style->setParent(bar);
  bar->setStyle(style);
}

}  // namespace zelvor
