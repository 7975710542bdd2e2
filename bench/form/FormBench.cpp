// The main form with big reports: showing one in the report area, reading it
// back, scrolling it, and the whole "Вычислить" command with the longest
// stall of the window thread while it runs.
//
// Recommended: a Release build, then
//   bench/form/form_bench --benchmark_filter=Calculate --benchmark_repetitions=3
// Targets for N = 10^6: max_gap_ms under 100, vs_compute under 2; the same
// stall under 100 ms for CalculateAfterAnEdit and SaveBigReport, offscreen and
// in real windows on an X display; under 50 ms for CalculateAfterSweeps,
// whatever the report holds:
//   tests/guide/run-under-xvfb.sh build/bench/form/form_bench --benchmark_filter='AfterAnEdit|SaveBig'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/ZelvorDlg.h"
#include "model/Sweep.h"
#include "platform/App.h"
#include "platform/Dialog.h"
#include "platform/ReportArea.h"
#include "platform/Seam.h"
#include "report/Report.h"
#include "resources/ResourceIds.h"

namespace zelvor {
namespace {

// Message boxes and file dialogs are not expected here; the progress dialog
// runs its real loop, as the user sees it.
class RealLoopSeam : public ModalSeam {
 public:
  int ShowMessageBox(const MessageBoxRequest&, QWidget*) override { return IDOK; }
  std::optional<std::string> RunFileDialog(const FileDialogRequest&, QWidget*) override { return std::nullopt; }
  int RunDialog(CDialog& dialog) override { return ExecDialog(dialog); }
};

// A timer on the window thread: the largest gap between two of its ticks is
// the longest time the window could not repaint or answer.
class StallMeter {
 public:
  StallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    m_clock.start();
    m_last = 0;
    m_timer.start();
  }
  // Stops after the window thread has run its loop for `settleMs` more.
  double StopAfter(int settleMs) {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      // What the window's own loop would delete once the command has returned.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Tick();
    m_timer.stop();
    return m_maxGapMs;
  }
  double MaxGapMs() const { return m_maxGapMs; }

 private:
  void Tick() {
    const qint64 now = m_clock.nsecsElapsed();
    m_maxGapMs = std::max(m_maxGapMs, static_cast<double>(now - m_last) / 1e6);
    m_last = now;
  }
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  double m_maxGapMs = 0;
};

std::string BigScreenReport(int n) {
  std::vector<ResultPoint> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) points[static_cast<size_t>(i)] = {100.0f + static_cast<float>(i), 1.0f / (1.0f + static_cast<float>(i))};
  return ComposeCalculationReport(EmissionParams{}, points).screen;
}

// A form showing a report of `rows` rows, with the real modal loops.
struct FormWithReport {
  explicit FormWithReport(int rows) {
    dlg.Create();
    dlg.m_screenReport = BigScreenReport(rows);
    dlg.UpdateData(false);
    area = dynamic_cast<ReportArea*>(dlg.GetDlgItem(IDC_REPORT));
  }
  RealLoopSeam seam;
  ScopedSeam use{seam};
  CZelvorDlg dlg;
  ReportArea* area = nullptr;
};

void BM_ShowReport(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  const std::string report = BigScreenReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    dlg.m_screenReport.clear();
    dlg.UpdateData(false);
    QApplication::processEvents();
    dlg.m_screenReport = report;
    state.ResumeTiming();
    dlg.UpdateData(false);
    QApplication::processEvents();  // layout and paint of what is visible
  }
  state.counters["MB"] = static_cast<double>(report.size()) / 1e6;
}
BENCHMARK(BM_ShowReport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The report shown in a form that has shown none before: the area's room
// for it is fresh memory, as on a form's first calculation.
void BM_ShowReportFresh(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  const std::string report = BigScreenReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto dlg = std::make_unique<CZelvorDlg>();
    dlg->Create();
    dlg->m_screenReport = report;
    QApplication::processEvents();
    state.ResumeTiming();
    dlg->UpdateData(false);
    QApplication::processEvents();
    state.PauseTiming();
    dlg.reset();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(report.size()) / 1e6;
}
BENCHMARK(BM_ShowReportFresh)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The user has typed into the area, so the read converts all of it.
void BM_ReadEditedReport(benchmark::State& state) {
  FormWithReport form(static_cast<int>(state.range(0)));
  ReportArea* area = form.area;
  for (auto _ : state) {
    state.PauseTiming();
    if (!area->Editing()) area->InsertLineBreak();
    area->Editor()->moveCursor(QTextCursor::End);
    area->Editor()->insertPlainText(QStringLiteral("x"));
    state.ResumeTiming();
    benchmark::DoNotOptimize(form.dlg.UpdateData(true));
  }
}
BENCHMARK(BM_ReadEditedReport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling to places all over a report of about 60 MB: the slowest step.
void BM_ScrollReport(benchmark::State& state) {
  FormWithReport form(static_cast<int>(state.range(0)));
  QApplication::processEvents();
  ReportArea* area = form.area;
  QScrollBar* bar = area->verticalScrollBar();
  double worstMs = 0;
  int step = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    bar->setValue(static_cast<int>((static_cast<int64_t>(step) * 7919 % 1000) * bar->maximum() / 1000));
    area->viewport()->repaint();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
    worstMs = std::max(worstMs, took.count());
    ++step;
  }
  state.counters["MB"] = static_cast<double>(form.dlg.m_screenReport.size()) / 1e6;
  state.counters["worst_step_ms"] = worstMs;
  state.counters["lines"] = bar->maximum();
}
BENCHMARK(BM_ScrollReport)->Arg(850000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ctrl+A in a shown report of about 60 MB: the whole text becomes the X
// selection (on a display that has one; elsewhere only the selecting).
void BM_SelectAllReport(benchmark::State& state) {
  FormWithReport form(static_cast<int>(state.range(0)));
  ReportArea* area = form.area;
  area->setFocus();
  QApplication::processEvents();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(area, &press);
    area->viewport()->repaint();
    state.PauseTiming();
    area->SetCaretPosition(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SelectAllReport)->Arg(850000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void TypeX(ReportArea* area) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(area, &press);
  (area->Editor() ? area->Editor()->viewport() : area->viewport())->repaint();
}

// The first character typed into a shown report of about 60 MB: the area
// becomes an editor holding the whole text.
void BM_StartEditingReport(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  const std::string report = BigScreenReport(static_cast<int>(state.range(0)));
  auto* area = dynamic_cast<ReportArea*>(dlg.GetDlgItem(IDC_REPORT));
  for (auto _ : state) {
    state.PauseTiming();
    dlg.m_screenReport = report;
    dlg.UpdateData(false);
    area->SetCaretPosition(static_cast<qsizetype>(report.size() / 2));
    area->setFocus();
    QApplication::processEvents();
    state.ResumeTiming();
    TypeX(area);
  }
}
BENCHMARK(BM_StartEditingReport)->Arg(850000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One more typed character in the middle of a report of about 60 MB, laid
// out and painted.
void BM_TypeInReport(benchmark::State& state) {
  FormWithReport form(static_cast<int>(state.range(0)));
  ReportArea* area = form.area;
  area->SetCaretPosition(static_cast<qsizetype>(form.dlg.m_screenReport.size() / 2));
  area->setFocus();
  TypeX(area);  // the switch to editing
  QApplication::processEvents();
  for (auto _ : state) TypeX(area);
}
BENCHMARK(BM_TypeInReport)->Arg(850000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Press "Вычислить" with N points on a fresh form: the command's whole time
// (until the form shows the grown report), the longest stall of the window
// thread during it and in the 300 ms after, and the command's time over that
// of the same sweep alone.
void BM_CalculateCommand(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  const auto n = static_cast<int32_t>(state.range(0));
  double maxGapMs = 0, commandS = 0, computeS = 0;
  for (auto _ : state) {
    EmissionParams params;
    params.m_N = n;
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RunSweep(params, SweepState{}));
    computeS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    CZelvorDlg dlg;
    dlg.Create();
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_N))->setText(QString::number(n));
    QApplication::processEvents();
    StallMeter meter;
    meter.Start();
    t0 = std::chrono::steady_clock::now();
    dlg.SendCommand(IDC_CALC);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(took);
    commandS += took;
    maxGapMs = std::max(maxGapMs, meter.StopAfter(300));
    if (dlg.m_points.size() != static_cast<size_t>(n) || dlg.m_screenReport.empty()) {
      state.SkipWithError("the calculation did not finish");
      break;
    }
  }
  state.counters["max_gap_ms"] = maxGapMs;
  state.counters["vs_compute"] = computeS > 0 ? commandS / computeS : 0;
}
BENCHMARK(BM_CalculateCommand)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One more short calculation on a form whose report already holds the given
// number of rows: flat, not growing with what is there.
void BM_CalculateAgain(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  dlg.m_screenReport = BigScreenReport(static_cast<int>(state.range(0)));
  dlg.UpdateData(false);
  qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_N))->setText(QStringLiteral("20"));
  for (auto _ : state) dlg.SendCommand(IDC_CALC);
  state.counters["MB"] = static_cast<double>(dlg.m_screenReport.size()) / 1e6;
}
BENCHMARK(BM_CalculateAgain)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A form whose report of 10^6 rows came from "Вычислить": a key typed into
// it, then "Вычислить" with a few points. The longest stall of the window
// thread from the key until 300 ms after the command.
void BM_CalculateAfterAnEdit(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  double maxGapMs = 0;
  size_t reportSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dlg = std::make_unique<CZelvorDlg>();
    dlg->Create();
    auto* n = qobject_cast<QLineEdit*>(dlg->GetDlgItem(IDC_N));
    n->setText(QString::number(state.range(0)));
    dlg->SendCommand(IDC_CALC);
    const std::string report = dlg->m_screenReport;
    reportSize = report.size();
    n->setText(QStringLiteral("20"));
    auto* area = dynamic_cast<ReportArea*>(dlg->GetDlgItem(IDC_REPORT));
    area->SetCaretPosition(static_cast<qsizetype>(report.size() / 2));
    area->setFocus();
    QApplication::processEvents();
    state.ResumeTiming();
    StallMeter meter;
    meter.Start();
    TypeX(area);  // the editor fills, the window answering meanwhile
    QApplication::processEvents();
    TypeX(area);
    dlg->SendCommand(IDC_CALC);
    maxGapMs = std::max(maxGapMs, meter.StopAfter(300));
    state.PauseTiming();
    if (dlg->m_screenReport.size() <= report.size()) state.SkipWithError("the calculation did not append");
    dlg.reset();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(reportSize) / 1e6;
  state.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_CalculateAfterAnEdit)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// "Вычислить" on a form whose report grew from `state.range(0)` sweeps of
// 10^6 points: the longest stall of the window thread from the press until
// 300 ms after, for a sixth sweep of `state.range(1)` points. Flat in what the
// report holds.
void BM_CalculateAfterSweeps(benchmark::State& state) {
  RealLoopSeam seam;
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  auto* n = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_N));
  n->setText(QStringLiteral("1000000"));
  for (int64_t k = 0; k < state.range(0); ++k) dlg.SendCommand(IDC_CALC);
  QApplication::processEvents();
  n->setText(QString::number(state.range(1)));
  double maxGapMs = 0;
  for (auto _ : state) {
    const size_t before = dlg.m_screenReport.size();
    StallMeter meter;
    meter.Start();
    dlg.SendCommand(IDC_CALC);
    maxGapMs = std::max(maxGapMs, meter.StopAfter(300));
    if (dlg.m_screenReport.size() <= before) {
      state.SkipWithError("the calculation did not append");
      break;
    }
    state.PauseTiming();
    // Back to the five sweeps' report, shown, so that every run starts alike.
    dlg.m_screenReport.resize(before);
    dlg.UpdateData(false);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(dlg.m_screenReport.size()) / 1e6;
  state.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_CalculateAfterSweeps)
    ->Args({5, 20})
    ->Args({5, 1000000})
    ->Args({10, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Answers the save dialog with a path.
class SaveSeam : public RealLoopSeam {
 public:
  explicit SaveSeam(std::string path) : m_path(std::move(path)) {}
  std::optional<std::string> RunFileDialog(const FileDialogRequest&, QWidget*) override { return m_path; }

 private:
  std::string m_path;
};

// "Сохранить" with a file report of about 124 MB: the longest stall of the
// window thread from the press until 300 ms after the command.
void BM_SaveBigReport(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "zelvor-form-bench-save.txt").string();
  SaveSeam seam(path);
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  dlg.m_fileReport = ComposeCalculationReport(EmissionParams{}, std::vector<ResultPoint>(static_cast<size_t>(state.range(0)), ResultPoint{1000.0f, 0.25f})).file;
  double maxGapMs = 0;
  for (auto _ : state) {
    StallMeter meter;
    meter.Start();
    dlg.SendCommand(IDC_SAVE);
    maxGapMs = std::max(maxGapMs, meter.StopAfter(300));
  }
  std::error_code ec;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
  std::filesystem::remove(path, ec);
  state.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_SaveBigReport)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zelvor

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zelvor::UseCNumbers();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
