// The main form with a report of 100000 points (about 7 MB): showing it in
// the report area, reading it back, and the whole "Вычислить" command.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <clocale>

#include "app/ZelvorDlg.h"
#include "platform/ScriptedSeam.h"
#include "report/Report.h"
#include "resources/ResourceIds.h"

namespace zelvor {
namespace {

std::string BigScreenReport(int n) {
  std::vector<ResultPoint> points(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) points[static_cast<size_t>(i)] = {100.0f + static_cast<float>(i), 1.0f / (1.0f + static_cast<float>(i))};
  return ComposeCalculationReport(EmissionParams{}, points).screen;
}

void BM_ShowReport(benchmark::State& state) {
  ScriptedSeam seam;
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
BENCHMARK(BM_ShowReport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadReport(benchmark::State& state) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  CZelvorDlg dlg;
  dlg.Create();
  dlg.m_screenReport = BigScreenReport(static_cast<int>(state.range(0)));
  dlg.UpdateData(false);
  for (auto _ : state) benchmark::DoNotOptimize(dlg.UpdateData(true));
}
BENCHMARK(BM_ReadReport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compute, compose and show: what the user waits for after pressing "Вычислить".
void BM_CalculateCommand(benchmark::State& state) {
  ScriptedSeam seam;
  ScopedSeam use(seam);
  for (auto _ : state) {
    state.PauseTiming();
    CZelvorDlg dlg;
    dlg.Create();
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_N))->setText(QString::number(state.range(0)));
    state.ResumeTiming();
    dlg.SendCommand(IDC_CALC);
    QApplication::processEvents();
    if (dlg.m_points.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("no calculation");
      break;
    }
  }
}
BENCHMARK(BM_CalculateCommand)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zelvor

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
