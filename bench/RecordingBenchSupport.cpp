#include "RecordingBenchSupport.h"

#include "platform/ChildProcessUsage.h"
#include "platform/ProcessCpuTime.h"
#include "platform/QtScheduler.h"
#include "platform/SerialQueue.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>

namespace framewell::bench {

ReferenceEncoding referenceFor(const platform::MovieWriter::Settings& settings) {
    ReferenceEncoding encoding{settings.width, settings.height, int(std::lround(settings.expectedFrameRate))};
    encoding.codec =
        settings.videoCodec == platform::MovieVideoCodec::hevc ? ReferenceCodec::hevc : ReferenceCodec::h264;
    encoding.videoBitRate = settings.averageBitRate;
    encoding.keyFrameInterval = settings.keyFrameInterval;
    if (settings.audio) {
        encoding.sampleRate = settings.audio->sampleRate;
        encoding.channels = settings.audio->channels;
        encoding.audioBitRate = settings.audio->bitRate;
    }
    if (settings.movieFragmentInterval.isValid()) {
        encoding.fragmentMicroseconds = std::llround(settings.movieFragmentInterval.seconds() * 1e6);
    }
    return encoding;
}

QStringList ffmpegArguments(const ReferenceEncoding& e, const QString& videoIn, const QString& audioIn,
                            const QString& out) {
    const auto number = [](auto value) { return QString::number(value); };
    QStringList arguments{
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
        QStringLiteral("-nostats"),     QStringLiteral("-loglevel"),
        QStringLiteral("error"),        QStringLiteral("-y"),
        QStringLiteral("-f"),           QStringLiteral("rawvideo"),
        QStringLiteral("-pix_fmt"),     QStringLiteral("nv12"),
        QStringLiteral("-s"),           QStringLiteral("%1x%2").arg(e.width).arg(e.height),
        QStringLiteral("-r"),           number(e.frameRate),
        QStringLiteral("-i"),           videoIn,
        QStringLiteral("-f"),           QStringLiteral("f32le"),
        QStringLiteral("-ar"),          number(e.sampleRate),
        QStringLiteral("-ac"),          number(e.channels),
        QStringLiteral("-i"),           audioIn,
        QStringLiteral("-map"),         QStringLiteral("0:v"),
        QStringLiteral("-map"),         QStringLiteral("1:a"),
    };
    if (e.codec == ReferenceCodec::h264) {
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
                  << QStringLiteral("veryfast");
    } else {
        // The hvc1 sample entry, as MovieWriter writes it for QuickTime.
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-preset")
                  << QStringLiteral("ultrafast") << QStringLiteral("-x265-params")
                  << QStringLiteral("log-level=error:bframes=0") << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
    }
    arguments << QStringLiteral("-tune") << QStringLiteral("zerolatency") << QStringLiteral("-b:v")
              << number(e.videoBitRate) << QStringLiteral("-g") << number(e.keyFrameInterval) << QStringLiteral("-bf")
              << QStringLiteral("0") << QStringLiteral("-threads:v") << QStringLiteral("auto")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-color_primaries")
              << QStringLiteral("bt709") << QStringLiteral("-color_trc") << QStringLiteral("bt709")
              << QStringLiteral("-colorspace") << QStringLiteral("bt709") << QStringLiteral("-color_range")
              << QStringLiteral("tv") << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
              << QStringLiteral("-enc_time_base:v") << QStringLiteral("1:90000") << QStringLiteral("-c:a")
              << QStringLiteral("aac") << QStringLiteral("-b:a") << number(e.audioBitRate) << QStringLiteral("-ar")
              << number(e.sampleRate) << QStringLiteral("-ac") << number(e.channels) << QStringLiteral("-f")
              << QStringLiteral("mov") << QStringLiteral("-movflags") << QStringLiteral("+empty_moov+default_base_moof")
              << QStringLiteral("-frag_duration") << number(e.fragmentMicroseconds) << out;
    return arguments;
}

QString ffmpegPath() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

QString fileTail(const QString& path, int bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll().right(bytes));
}

bool writeNv12Frame(QIODevice& out, const platform::PixelBuffer& frame) {
    if (frame.format() != platform::PixelFormat::nv12) return false;
    // A chroma row holds width / 2 CbCr pairs: as many bytes as a luma row.
    const qint64 rowBytes = frame.width();
    for (int p = 0; p < frame.planeCount(); ++p) {
        const platform::PixelBuffer::Plane& plane = frame.plane(p);
        for (int row = 0; row < plane.height; ++row) {
            const char* data = reinterpret_cast<const char*>(plane.data + std::size_t(row) * plane.bytesPerRow);
            if (out.write(data, rowBytes) != rowBytes) return false;
        }
    }
    return true;
}

int benchSeconds(int fallback) {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("RAVIK_BENCH_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : fallback;
}

void ensureMainThreadApplication() {
    static int argc = 1;
    static char name[] = "ravik_bench";
    static char* argv[] = {name, nullptr};
    // Both live until the process ends: destroyed among the exit handlers,
    // they would outlive Qt's own globals.
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    static auto* scheduler = new platform::QtScheduler;
    if (platform::Scheduler::currentMain() == nullptr) platform::Scheduler::setMain(scheduler);
}

CostMeter::CostMeter() : cpuStart_(platform::processCpuSeconds()), wallStart_(std::chrono::steady_clock::now()) {}

Cost CostMeter::elapsed() const {
    return {platform::processCpuSeconds() - cpuStart_,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count()};
}

std::optional<Cost> runReferenceTool(const QString& program, const QStringList& arguments, const QString& logPath,
                                     QString& error) {
    const auto usage = platform::ChildProcessUsage::run(program, arguments, logPath);
    if (!usage || usage->exitCode != 0) {
        error = QFileInfo(program).fileName() + QStringLiteral(" failed: ") + fileTail(logPath);
        return std::nullopt;
    }
    return Cost{usage->cpuSeconds(), usage->wallSeconds};
}

std::optional<Cost> runReferenceToolOverPlain(const QString& program, const QStringList& filterArguments,
                                              const QStringList& plainArguments, const QString& logPath,
                                              QString& error) {
    const auto with = runReferenceTool(program, filterArguments, logPath, error);
    const auto plain = with ? runReferenceTool(program, plainArguments, logPath, error) : std::nullopt;
    if (!with || !plain) return std::nullopt;
    return Cost{with->cpuSeconds - plain->cpuSeconds, with->wallSeconds - plain->wallSeconds};
}

std::optional<SideBySide> alternateRuns(benchmark::State& state, const MeasuredRun& ours,
                                        const MeasuredRun& reference, QString& error) {
    constexpr bool kOrder[] = {true, false, false, true};  // true: ours
    constexpr double kRunsEach = 2;
    SideBySide costs;
    for (const bool isOurs : kOrder) {
        if (!isOurs) state.PauseTiming();
        const std::optional<Cost> run = isOurs ? ours(error) : reference(error);
        if (!isOurs) state.ResumeTiming();
        if (!run) return std::nullopt;
        Cost& side = isOurs ? costs.ours : costs.reference;
        side.cpuSeconds += run->cpuSeconds / kRunsEach;
        side.wallSeconds += run->wallSeconds / kRunsEach;
    }
    return costs;
}

std::optional<std::int64_t> residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        // "VmRSS:	  123456 kB"
        bool ok = false;
        const qint64 kibibytes = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok) return std::int64_t(kibibytes) * 1024;
    }
    return std::nullopt;
}

std::shared_ptr<platform::SyntheticCaptureDevice> makeSyntheticCard(int width, int height, int frameRate,
                                                                    platform::SyntheticDeliveryMode mode) {
    platform::CaptureDeviceDescription description;
    description.uniqueID = QStringLiteral("bench-card-%1x%2@%3").arg(width).arg(height).arg(frameRate);
    description.modelID = QStringLiteral("UVC Camera VendorID_4660 ProductID_22136");
    description.name = QStringLiteral("USB Capture HDMI");
    description.deviceType = platform::CaptureDeviceType::externalCamera;
    description.transportType = platform::captureTransportUSB;
    description.formats = {
        platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), width, height, {double(frameRate)})};
    description.activeFormatIndex = 0;
    description.activeMinFrameDuration = description.formats[0].frameRateRanges[0].minFrameDuration;
    platform::SyntheticDeviceOptions options;
    options.muxed = true;
    options.mode = mode;
    return platform::SyntheticCaptureDevice::makeVideo(description, options);
}

CaptureRig::DataOutput::DataOutput(std::shared_ptr<platform::CaptureOutput> made, const QString& label, Handler handler)
    : output(std::move(made)), queue(std::make_shared<platform::SerialQueue>(label)) {
    output->setSampleBufferDelegate(
        [handler = std::move(handler)](platform::CaptureOutput&, const platform::SampleBuffer& sample) {
            handler(sample);
        },
        queue);
}

void CaptureRig::DataOutput::detach() const {
    output->setSampleBufferDelegate({}, nullptr);
    // Samples already on their way reach the handler before it goes.
    queue->sync([] {});
}

CaptureRig::CaptureRig(std::shared_ptr<platform::SyntheticCaptureDevice> card, Handler video, Handler audio)
    : card_(std::move(card)),
      session_(platform::CaptureSession::make()),
      video_(platform::CaptureOutput::makeVideoDataOutput(), QStringLiteral("ravik.capture.video-frame"),
             std::move(video)),
      audio_(platform::CaptureOutput::makeAudioDataOutput(), QStringLiteral("ravik.capture.audio-meter"),
             std::move(audio)) {
    video_.output->setAlwaysDiscardsLateVideoFrames(true);
    auto input = platform::CaptureDeviceInput::make(card_);
    if (!input) return;
    session_->beginConfiguration();
    session_->addInput(*input);
    session_->addOutput(video_.output);
    session_->addOutput(audio_.output);
    session_->commitConfiguration();
    session_->startRunning();
}

CaptureRig::~CaptureRig() {
    session_->stopRunning();
    video_.detach();
    audio_.detach();
}

bool CaptureRig::isRunning() const { return session_->isRunning(); }

std::uint64_t CaptureRig::lateVideoFramesDiscarded() const { return video_.output->lateVideoFramesDiscarded(); }

std::int64_t folderBytes(const QString& folder) {
    std::int64_t bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

}  // namespace framewell::bench
