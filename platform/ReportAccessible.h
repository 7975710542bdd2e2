#pragma once
// To assistive tools the report area is what its editor is: a multi-line
// editable text.
#include <QAccessibleWidget>

namespace zelvor {

class ReportAreaAccessible : public QAccessibleWidget {
 public:
  explicit ReportAreaAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText) {}
  QAccessible::State state() const override;

  // Makes every report area answer as one; once per process is enough.
  static void Install();
};

}  // namespace zelvor
