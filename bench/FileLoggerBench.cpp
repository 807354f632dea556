// What a real-time caller pays for one log line: FileLogger::log (time stamp,
// line, hand-off to the log queue) against writing the same line straight to
// the file on the caller's thread, which is what the queue spares it.
#include "app/FileLogger.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace framewell;

namespace {

const QString kLevel = QStringLiteral("I");
const QString kCategory = QStringLiteral("Capture");
const QString kMessage = QStringLiteral("[Session Lifecycle] frame delivered seq=1234 pts=5.016 queue=2");

void BM_FileLoggerLogCallerCost(benchmark::State& state) {
    QTemporaryDir dir;
    FileLogger logger(dir.filePath(QStringLiteral("bench.log")));
    for (auto _ : state) {
        logger.log(kLevel, kCategory, kMessage);
    }
    logger.flush();  // after the timed loop: the writes are the queue's cost, not the caller's
}
BENCHMARK(BM_FileLoggerLogCallerCost)->Iterations(100000);

void BM_FormatLineOnly(benchmark::State& state) {
    QTemporaryDir dir;
    FileLogger logger(dir.filePath(QStringLiteral("bench.log")));
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger.formatLine(kLevel, kCategory, kMessage));
    }
}
BENCHMARK(BM_FormatLineOnly);

// Reference: the same line appended synchronously with stdio and flushed.
void BM_SynchronousAppendReference(benchmark::State& state) {
    QTemporaryDir dir;
    FileLogger logger(dir.filePath(QStringLiteral("unused.log")));
    std::FILE* file = std::fopen(dir.filePath(QStringLiteral("ref.log")).toLocal8Bit().constData(), "a");
    for (auto _ : state) {
        const QByteArray line = logger.formatLine(kLevel, kCategory, kMessage).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), file);
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(BM_SynchronousAppendReference);

}  // namespace


