// Start-up cost of the real window against the floor: a bare Qt main window with the
// same menu bar, status bar and five tabs, created and shown the same way on the same
// platform plugin (warm: fonts and plugins are loaded by the first iteration).
// bench/startup-ratio measures the whole process instead.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "bench/bare_window.h"
#include "bench/silent_dialogs.h"
#include "platform/clock.h"

namespace {

void BM_BareQtWindow(benchmark::State& state) {
  for (auto _ : state) {
    QMainWindow window;
    bench::BuildBareWindow(window);
    window.show();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_BareQtWindow)->Unit(benchmark::kMillisecond);

// A first start (no settings, no channel file) through show and the first paint.
void BM_Form1FirstStart(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString() + "/kestrune";
  for (auto _ : state) {
    app::MainWindow form(app::MainWindowEnvironment{base + ".INI", base + ".ch",
                                                    std::make_unique<bench::SilentDialogs>(),
                                                    &platform::NowLocal});
    form.show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    form.hide();  // closing would write the files; a first start is what we measure
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Form1FirstStart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
