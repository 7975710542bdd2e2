/*
 * Turns the status of a write into at most one modal warning with an OK button, and returns
 * without a box on success.
 */
#include "platform/WriteFailure.h"

#include "platform/MessageBox.h"
#include "text/Cp1251.h"

namespace zelvor {

void ReportWriteFailure(const WriteOutcome& outcome) {
  switch (outcome.status) {
    case WriteStatus::Ok: return;
    case WriteStatus::CannotOpen: AfxMessageBox(Cp1251Literal("Невозможно открыть файл"), MB_OK | MB_ICONWARNING); return;
    case WriteStatus::CannotWrite: AfxMessageBox(Cp1251Literal("Невозможно записать файл"), MB_OK | MB_ICONWARNING); return;
  }
}

}  // namespace zelvor
