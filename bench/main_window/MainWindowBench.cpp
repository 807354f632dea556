// What the main window's reporting and refresh cost its main thread.
//
// AppendLogBursts: bursts of 100 status-log lines through MainWindowModel
// (list, system-log hand-off, file writes queued on a real FileLogger in a
// temporary folder), each line timed on the main thread; beside it the same
// lines appended straight to a file with write(2), which is what the
// logger's queue spares the main thread. Counters: p50/p99 per line of both,
// and their ratio.
//
// SessionTrimBesideTail: the session trim of a 3 MiB log file
// (FileLogger::trimForSession, waited for) beside the shell doing the same to
// an identical copy: `tail -c 1048576 f | tail -n +2` into a file moved over
// the original. Runs alternate (ours, tail, tail, ours). Goal: time ratio
// (ours / tail) at most 1.0. same_bytes is 1 when both files ended equal.
//
// SyncUnder60HzEngine: the window's content (the model, the toast band, the
// status strip and a stand-in preview) shown offscreen while a fake engine
// publishes recording facts at 60 Hz and eight observers each ask for a
// sync per publication. Counters: syncs per event-loop turn at most (goal:
// 1), syncs per publication, the main-thread time of one sync (facts read and
// every view's update) at p50/p99, and how often the preview was rebuilt
// (replaced, re-parented or destroyed; goal: 0).
#include "RecordingBenchSupport.h"
#include "support/LogFileFixtures.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "platform/ChildProcessUsage.h"
#include "platform/FileReveal.h"
#include "platform/QtScheduler.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/SharedLogSink.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace framewell;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurstLines = 100;
constexpr int kBursts = 200;
constexpr qint64 kTrimmedFileBytes = 3 * 1024 * 1024;
constexpr int kTrimRounds = 5;
constexpr double kGoalTrimRatio = 1.0;
constexpr double kEngineHz = 60;
constexpr int kObserversPerPublication = 8;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The value below which `fraction` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}

// The system log's caller-side work (the entry's text, a hand-off to a
// queue of its own) without sending thousands of entries to the journal.
class QueuedDiscardingSystemLog final : public platform::SystemLog {
public:
    void info(const QString& category, const QString& message) override {
        queue_.async([text = entryText(category, message)] { benchmark::DoNotOptimize(text.size()); });
    }

private:
    platform::SerialQueue queue_{QStringLiteral("bench.systemlog")};
};

class IgnoringFileReveal final : public platform::FileReveal {
public:
    void reveal(const QString&) override {}
};

// A main window's model with its real reporting: the log file in a
// temporary folder, the real text table.
class ModelRig {
public:
    explicit ModelRig(std::function<MainWindowFacts()> readFacts)
        : logger_(folder_.filePath(QString::fromLatin1(FileLogger::fileName))),
          sink_(logger_, systemLog_),
          l10n_(defaults_) {
        MainWindowModel::Services services;
        services.scheduler = platform::Scheduler::currentMain();
        services.defaults = &defaults_;
        services.l10n = &l10n_;
        services.logSink = &sink_;
        services.fileReveal = &reveal_;
        services.readFacts = std::move(readFacts);
        model_ = std::make_unique<MainWindowModel>(std::move(services));
    }

    FileLogger& logger() { return logger_; }
    const L10nManager& l10n() const { return l10n_; }
    QString folder() const { return folder_.path(); }
    std::unique_ptr<MainWindowModel>& model() { return model_; }

private:
    QTemporaryDir folder_;
    FileLogger logger_;
    QueuedDiscardingSystemLog systemLog_;
    SharedLogSink sink_;
    platform::UserDefaults defaults_;
    L10nManager l10n_;
    IgnoringFileReveal reveal_;
    std::unique_ptr<MainWindowModel> model_;
};

// Lets posted work (the model's sync, queued calls) run.
void drainMainQueue() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

void BM_AppendLogBursts(benchmark::State& state) {
    bench::ensureMainThreadApplication();
    ModelRig rig([] { return MainWindowFacts{}; });
    MainWindowModel& model = *rig.model();
    const QString home = QDir::homePath();
    const QString referencePath = rig.folder() + QStringLiteral("/reference.log");
    const int reference = ::open(QFile::encodeName(referencePath).constData(),
                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (reference < 0) {
        state.SkipWithError("cannot open the reference file");
        return;
    }

    std::vector<QString> messages;
    for (int i = 0; i < kBurstLines; ++i) {
        messages.push_back(QStringLiteral("[Recording] writer finished ✓ frames=%1 dropped=0 path=%2/Videos/Clip %1.mov")
                               .arg(i * 60)
                               .arg(home));
    }
    std::vector<double> ours;
    std::vector<double> direct;
    ours.reserve(std::size_t(kBursts) * kBurstLines);
    direct.reserve(ours.capacity());
    for (auto _ : state) {
        for (int burst = 0; burst < kBursts; ++burst) {
            for (const QString& message : messages) {
                const auto start = Clock::now();
                model.appendLog(message);
                ours.push_back(microseconds(Clock::now() - start));
            }
            // Between bursts: the posted sync runs, the queue writes the lines.
            drainMainQueue();
            rig.logger().flush();
            for (const QString& message : messages) {
                const auto start = Clock::now();
                const QByteArray line = rig.logger().formatLine(QStringLiteral("I"), QStringLiteral("ContentView"), message).toUtf8();
                benchmark::DoNotOptimize(::write(reference, line.constData(), std::size_t(line.size())));
                direct.push_back(microseconds(Clock::now() - start));
            }
        }
    }
    ::close(reference);

    const double oursP50 = percentile(ours, 0.50);
    const double oursP99 = percentile(ours, 0.99);
    const double directP50 = percentile(direct, 0.50);
    const double directP99 = percentile(direct, 0.99);
    state.counters["line_p50_us"] = oursP50;
    state.counters["line_p99_us"] = oursP99;
    state.counters["write_p50_us"] = directP50;
    state.counters["write_p99_us"] = directP99;
    state.counters["p99_ratio"] = oursP99 / directP99;
    state.counters["lines_kept"] = double(model.reporter().logs().size());
    std::printf("appendLog, %d bursts of %d lines: main thread per line p50 %.2f us, p99 %.2f us"
                " | write(2) of the same line on the caller's thread p50 %.2f us, p99 %.2f us"
                " | p99 ratio %.3f\n",
                kBursts, kBurstLines, oursP50, oursP99, directP50, directP99, oursP99 / directP99);
}
BENCHMARK(BM_AppendLogBursts)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SessionTrimBesideTail(benchmark::State& state) {
    bench::ensureMainThreadApplication();
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("tail")).isEmpty()) {
        state.SkipWithError("bash or tail is not installed");
        return;
    }
    QTemporaryDir folder;
    const QByteArray original = test::mixedLogLines(kTrimmedFileBytes);
    const QString oursPath = folder.filePath(QString::fromLatin1(FileLogger::fileName));
    const QString tailPath = folder.filePath(QStringLiteral("tail-copy.log"));
    const QString tailLog = folder.filePath(QStringLiteral("tail-output.txt"));
    const QStringList tailArguments{
        QStringLiteral("-c"), QStringLiteral("tail -c 1048576 \"$1\" | tail -n +2 > \"$1.cut\" && mv \"$1.cut\" \"$1\""),
        QStringLiteral("bash"), tailPath};
    auto writeCopy = [&](const QString& path, QString& error) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(original) != original.size()) {
            error = QStringLiteral("cannot write ") + path;
            return false;
        }
        return true;
    };

    FileLogger logger(oursPath);
    bench::Cost ours;
    bench::Cost tail;
    int rounds = 0;
    QString error;
    for (auto _ : state) {
        for (int round = 0; round < kTrimRounds; ++round) {
            const auto costs = bench::alternateRuns(
                state,
                [&](QString& failure) -> std::optional<bench::Cost> {
                    if (!writeCopy(oursPath, failure)) return std::nullopt;
                    const bench::CostMeter meter;
                    logger.trimForSession();
                    logger.flush();
                    return meter.elapsed();
                },
                [&](QString& failure) -> std::optional<bench::Cost> {
                    if (!writeCopy(tailPath, failure)) return std::nullopt;
                    return bench::runReferenceTool(bash, tailArguments, tailLog, failure);
                },
                error);
            if (!costs) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            ours.wallSeconds += costs->ours.wallSeconds;
            ours.cpuSeconds += costs->ours.cpuSeconds;
            tail.wallSeconds += costs->reference.wallSeconds;
            tail.cpuSeconds += costs->reference.cpuSeconds;
            ++rounds;
        }
        state.SetIterationTime(ours.wallSeconds / rounds);
    }

    QFile oursFile(oursPath);
    QFile tailFile(tailPath);
    const bool sameBytes = oursFile.open(QIODevice::ReadOnly) && tailFile.open(QIODevice::ReadOnly) &&
                           oursFile.readAll() == tailFile.readAll();
    const double oursMs = 1000 * ours.wallSeconds / rounds;
    const double tailMs = 1000 * tail.wallSeconds / rounds;
    const double ratio = ours.wallSeconds / tail.wallSeconds;
    state.counters["ours_ms"] = oursMs;
    state.counters["tail_ms"] = tailMs;
    state.counters["time_ratio"] = ratio;
    state.counters["cpu_ratio"] = ours.cpuSeconds / tail.cpuSeconds;
    state.counters["same_bytes"] = sameBytes ? 1 : 0;
    std::printf("session trim of a 3 MiB log, mean of %d runs each: FileLogger %.2f ms (cpu %.2f ms)"
                " | tail -c 1048576 | tail -n +2, moved over the file, %.2f ms (cpu %.2f ms)"
                " | time ratio %.3f (goal <= %.1f): %s; same bytes: %s\n",
                rounds * 2, oursMs, 1000 * ours.cpuSeconds / rounds, tailMs, 1000 * tail.cpuSeconds / rounds, ratio,
                kGoalTrimRatio, ratio <= kGoalTrimRatio ? "met" : "missed", sameBytes ? "yes" : "no");
}
BENCHMARK(BM_SessionTrimBesideTail)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stands where the engine's preview view stands; counts what would show
// that it was rebuilt once placed.
class StandInPreview final : public QWidget {
public:
    int parentChanges = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ParentChange) ++parentChanges;
        return QWidget::event(e);
    }
};

void BM_SyncUnder60HzEngine(benchmark::State& state) {
    bench::ensureMainThreadApplication();
    const int seconds = bench::benchSeconds(3);
    MainWindowFacts facts;
    facts.engine.isRunning = true;
    facts.engine.hasLiveFrame = true;
    facts.engine.hasFreshVideoSignal = true;
    facts.engine.isRecording = true;
    facts.engine.actualResolution = QSize(1920, 1080);
    facts.engine.currentDeviceName = QStringLiteral("USB3 Video");
    Clock::time_point syncStart;
    ModelRig rig([&] {
        syncStart = Clock::now();
        return facts;
    });
    auto* preview = new StandInPreview;
    QPointer<QWidget> previewAlive(preview);
    MainWindowContent content(std::move(rig.model()), preview, rig.l10n());
    MainWindowModel& model = content.model();
    content.resize(960, 600);
    content.show();
    drainMainQueue();
    const int parentChangesAtStart = preview->parentChanges;

    long syncs = 0;
    long syncsThisTurn = 0;
    long maxSyncsPerTurn = 0;
    long turns = 0;
    long publications = 0;
    std::vector<double> syncCosts;
    // Connected after the views: runs once they have all updated.
    QObject::connect(&model, &MainWindowModel::changed, &content, [&] {
        syncCosts.push_back(microseconds(Clock::now() - syncStart));
        ++syncs;
        maxSyncsPerTurn = std::max(maxSyncsPerTurn, ++syncsThisTurn);
    });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &content, [&] {
        syncsThisTurn = 0;
        ++turns;
    });

    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / kEngineHz));
    QTimer engine;
    engine.setSingleShot(true);
    engine.setTimerType(Qt::PreciseTimer);
    Clock::time_point start;
    QObject::connect(&engine, &QTimer::timeout, &content, [&] {
        ++publications;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        facts.engine.recordingDuration = elapsed;
        facts.engine.recordedFileSize += 125'000;
        facts.engine.measuredFPS = 59.94 + (publications % 3) * 0.01;
        for (int i = 0; i < kObserversPerPublication; ++i) model.requestSync();
        const auto next = start + publications * period;
        engine.start(int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count())));
    });

    for (auto _ : state) {
        QEventLoop loop;
        start = Clock::now();
        engine.start(0);
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        engine.stop();
    }

    const int rebuilds = (previewAlive.isNull() ? 1 : 0) + (content.preview() != preview ? 1 : 0) +
                         (previewAlive ? preview->parentChanges - parentChangesAtStart : 0);
    const double p50 = percentile(syncCosts, 0.50);
    const double p99 = percentile(syncCosts, 0.99);
    state.counters["publications"] = double(publications);
    state.counters["syncs"] = double(syncs);
    state.counters["turns"] = double(turns);
    state.counters["max_syncs_per_turn"] = double(maxSyncsPerTurn);
    state.counters["syncs_per_publication"] = double(syncs) / double(std::max(1L, publications));
    state.counters["sync_p50_us"] = p50;
    state.counters["sync_p99_us"] = p99;
    state.counters["preview_rebuilds"] = rebuilds;
    std::printf("sync under a %.0f Hz engine, %d requests per publication, %d s: %ld publications, %ld syncs"
                " (%.2f per publication), at most %ld per event-loop turn (goal <= 1): %s; sync p50 %.1f us,"
                " p99 %.1f us; preview rebuilt %d times (goal 0): %s\n",
                kEngineHz, kObserversPerPublication, seconds, publications, syncs,
                double(syncs) / double(std::max(1L, publications)), maxSyncsPerTurn,
                maxSyncsPerTurn <= 1 ? "met" : "missed", p50, p99, rebuilds, rebuilds == 0 ? "met" : "missed");
}
BENCHMARK(BM_SyncUnder60HzEngine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a widget application; without a display they draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    // Kept until the process ends, as the other benchmarks' application is.
    new QApplication(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
