/*
 * Supplies Qt with an accessibility factory that answers for report areas alone; null leaves other
 * objects to other factories.
 */
#include "platform/ReportAccessible.h"

#include "platform/ReportArea.h"

namespace zelvor {
namespace {

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* area = dynamic_cast<ReportArea*>(object)) return new ReportAreaAccessible(area);
  return nullptr;
}

}  // namespace

QAccessible::State ReportAreaAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.editable = true;
  s.multiLine = true;
  return s;
}

void ReportAreaAccessible::Install() {
  // The static's initialiser runs once, so repeated calls add one factory.
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(Factory), true);
}

}  // namespace zelvor
