// Cost of handing work to a serial queue from the submitting thread, the
// price every queue-bound hand-off (log lines, session commands) pays.
#include "platform/SerialQueue.h"

#include <benchmark/benchmark.h>

using framewell::platform::SerialQueue;

namespace {

void BM_SerialQueueAsyncEmptyTask(benchmark::State& state) {
    SerialQueue queue(QStringLiteral("com.ravik.bench.queue"));
    for (auto _ : state) {
        queue.async([] {});
    }
    queue.sync([] {});
}
BENCHMARK(BM_SerialQueueAsyncEmptyTask)->Iterations(200000);

void BM_SerialQueueAsyncWithStringCapture(benchmark::State& state) {
    SerialQueue queue(QStringLiteral("com.ravik.bench.queue"));
    const QString text = QStringLiteral("[Session Lifecycle] frame delivered seq=1234 pts=5.016 queue=2");
    for (auto _ : state) {
        queue.async([copy = QString(text.data(), text.size())] { benchmark::DoNotOptimize(copy.size()); });
    }
    queue.sync([] {});
}
BENCHMARK(BM_SerialQueueAsyncWithStringCapture)->Iterations(200000);

}  // namespace
