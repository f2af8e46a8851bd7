// Stepping the progress window's gauge as a batch scan does: once per stored fingerprint.
// Run on Qt's offscreen platform unless another is chosen.

#include "progress/Progress.h"
#include "progress/SimpleGauge.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace ridgemark::progress;

namespace {

constexpr int kSteps = 100'000;

// 100,000 steps of a shown 38-item gauge from 0 to its maximum of 100,000: the lit count
// changes 38 times, and only then is the gauge drawn.
void BM_GaugeHundredThousandSteps(benchmark::State& state)
{
    QWidget window;
    window.resize(480, 60);
    auto* gauge = new TcySimpleGauge(&window);
    gauge->SetBounds(10, 10, 429, 37);
    gauge->SetItemsCount(38);
    gauge->SetStep(1);
    gauge->SetMax(kSteps);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        gauge->SetPosition(0);
        for (int i = 0; i < kSteps; ++i)
            gauge->StepIt();
        benchmark::DoNotOptimize(gauge->Position());
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaugeHundredThousandSteps)->Unit(benchmark::kMillisecond);

// The same 100,000 steps as the batch scan drives the whole window: step the gauge, set the
// counter text, and let pending window messages through after every 30th row.
void BM_ProgressWindowHundredThousandRows(benchmark::State& state)
{
    TfProgress window(nullptr);
    window.pb1->SetMax(kSteps);
    window.show();
    QApplication::processEvents();
    const QString total = QString::number(kSteps);
    for (auto _ : state) {
        window.pb1->SetPosition(0);
        for (int row = 0; row < kSteps; ++row) {
            window.pb1->StepIt();
            const int position = static_cast<int>(window.pb1->Position());
            window.cyLabel1->SetCaption(QString::number(position) + QLatin1Char('/') + total);
            if (position % 30 == 0)
                QApplication::processEvents();
        }
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kSteps) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgressWindowHundredThousandRows)->Unit(benchmark::kMillisecond);

// One step that changes no lit item.
void BM_GaugeStepWithoutRepaint(benchmark::State& state)
{
    QWidget window;
    auto* gauge = new TcySimpleGauge(&window);
    gauge->SetItemsCount(38);
    gauge->SetStep(1);
    gauge->SetMax(1e15);
    window.show();
    QApplication::processEvents();
    for (auto _ : state)
        gauge->StepIt();
    benchmark::DoNotOptimize(gauge->Position());
}
BENCHMARK(BM_GaugeStepWithoutRepaint);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
