#include "app/diagnostics/CaptureDiagnosticRecorder.h"

#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/diagnostics/NormalizedBuildSHA.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <cmath>

namespace framewell {

namespace {

// "2026-03-07T20:04:55Z": UTC, whole seconds (truncated).
QString isoSeconds(platform::WallTime time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The first `limit` grapheme clusters of `text`, so a cut never splits a
// character from its combining marks or a surrogate pair.
QString firstGraphemes(const QString& text, qsizetype limit) {
    if (text.size() <= limit) {
        return text;  // no more clusters than code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype count = 0; count < limit; ++count) {
        end = finder.toNextBoundary();
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

QJsonValue jsonOrNull(std::optional<double> value) { return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null); }

QJsonValue jsonOrNull(std::optional<std::int64_t> value) {
    return value ? QJsonValue(qint64{*value}) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonOrNull(std::optional<std::uint32_t> value) {
    return value ? QJsonValue(qint64{*value}) : QJsonValue(QJsonValue::Null);
}

}  // namespace

CaptureDiagnosticRecorder::CaptureDiagnosticRecorder(FileLogger& logger, const platform::Clock& clock)
    : logger_(logger),
      clock_(clock),
      requestedFormat_(QStringLiteral("unknown")),
      stage_(QStringLiteral("idle")),
      stageChangedAt_(clock.wallNow()) {}

CaptureDiagnosticRecorder::CaptureDiagnosticRecorder() : CaptureDiagnosticRecorder(FileLogger::shared()) {}

void CaptureDiagnosticRecorder::reset(const QString& requestedFormat) {
    const std::lock_guard lock(mutex_);
    videoSource_ = nullptr;
    audioSource_ = nullptr;
    videoCount_ = 0;
    audioCount_ = 0;
    lastVideo_.reset();
    lastAudio_.reset();
    sampleRate_.reset();
    channels_.reset();
    outputSampleRate_.reset();
    outputChannels_.reset();
    videoWidth_ = 0;
    videoHeight_ = 0;
    videoSubtype_ = 0;
    requestedFormat_ = requestedFormat;
    stage_ = QStringLiteral("configuring");
    transitions_ = QStringList{stage_};
    stageChangedAt_ = clock_.wallNow();
}

void CaptureDiagnosticRecorder::recordStage(const QString& stage) {
    const QString stored = firstGraphemes(stage, maxStageLength);
    const std::lock_guard lock(mutex_);
    stage_ = stored;
    stageChangedAt_ = clock_.wallNow();
    transitions_.append(stored);
    if (transitions_.size() > maxTransitions) {
        transitions_.remove(0, transitions_.size() - maxTransitions);
    }
    // Under the lock, so log lines keep the order of the stages; the logger
    // only formats and queues the line and never calls back.
    logger_.log(QStringLiteral("I"), QStringLiteral("Diagnostics"), QStringLiteral("Capture lifecycle stage=") + stored);
}

void CaptureDiagnosticRecorder::bindVideoSource(SampleSource output) {
    const std::lock_guard lock(mutex_);
    videoSource_ = output;
}

void CaptureDiagnosticRecorder::bindAudioSource(SampleSource output) {
    const std::lock_guard lock(mutex_);
    audioSource_ = output;
}

void CaptureDiagnosticRecorder::clearAudio() {
    const std::lock_guard lock(mutex_);
    audioSource_ = nullptr;
    audioCount_ = 0;
    lastAudio_.reset();
    sampleRate_.reset();
    channels_.reset();
}

void CaptureDiagnosticRecorder::observeVideoSample(SampleSource output, double arrivalSeconds, std::int32_t width,
                                                   std::int32_t height, std::uint32_t pixelFormat) noexcept {
    if (!std::isfinite(arrivalSeconds)) {
        return;
    }
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || videoSource_ == nullptr || videoSource_ != output) {
        return;
    }
    ++videoCount_;
    lastVideo_ = arrivalSeconds;
    videoWidth_ = width;
    videoHeight_ = height;
    videoSubtype_ = pixelFormat;
}

void CaptureDiagnosticRecorder::observeAudioSample(SampleSource output, double arrivalSeconds,
                                                   std::optional<AudioFormat> format) noexcept {
    if (!std::isfinite(arrivalSeconds)) {
        return;
    }
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || audioSource_ == nullptr || audioSource_ != output) {
        return;
    }
    ++audioCount_;
    lastAudio_ = arrivalSeconds;
    if (format && std::isfinite(format->sampleRate) && format->sampleRate > 0) {
        sampleRate_ = format->sampleRate;
    } else {
        sampleRate_.reset();
    }
    if (format && format->channelCount != 0) {
        channels_ = format->channelCount;
    } else {
        channels_.reset();
    }
}

void CaptureDiagnosticRecorder::recordOutputSetup(double sampleRate, std::uint32_t channels) {
    const std::lock_guard lock(mutex_);
    outputSampleRate_ = std::isfinite(sampleRate) ? std::optional<double>(sampleRate) : std::nullopt;
    outputChannels_ = channels;
}

QJsonObject CaptureDiagnosticRecorder::snapshotJSON(const QString& platform, const QString& captureState,
                                                    std::optional<bool> muted, const QString& outputRouteType,
                                                    double now) const {
    const std::lock_guard lock(mutex_);

    const QString sampleFormat = videoCount_ == 0
        ? QStringLiteral("unknown")
        : QString::number(videoWidth_) + u'x' + QString::number(videoHeight_) + u'/' + QString::number(videoSubtype_);
    const QJsonObject video{
        {QStringLiteral("scope"), QStringLiteral("samples_observed_from_bound_output_not_proof_of_render_or_new_graph")},
        {QStringLiteral("callbacks_observed"), qint64{videoCount_}},
        {QStringLiteral("last_callback_age_ms"), jsonOrNull(callbackAgeMilliseconds(lastVideo_, now))},
        {QStringLiteral("requested_format"), requestedFormat_},
        {QStringLiteral("sample_format"), sampleFormat},
        {QStringLiteral("rendered_frame_count"), QJsonValue(QJsonValue::Null)},
    };
    const QJsonObject audio{
        {QStringLiteral("callbacks_observed"), qint64{audioCount_}},
        {QStringLiteral("last_callback_age_ms"), jsonOrNull(callbackAgeMilliseconds(lastAudio_, now))},
        {QStringLiteral("sample_rate_hz"), jsonOrNull(sampleRate_)},
        {QStringLiteral("channels"), jsonOrNull(channels_)},
        {QStringLiteral("last_setup_output_rate_hz"), jsonOrNull(outputSampleRate_)},
        {QStringLiteral("last_setup_output_channels"), jsonOrNull(outputChannels_)},
        {QStringLiteral("muted"), muted ? QJsonValue(*muted) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("output_route_type"), outputRouteType},
        {QStringLiteral("audibility"), QStringLiteral("unknown")},
    };
    const QJsonObject lifecycle{
        {QStringLiteral("stage"), stage_},
        {QStringLiteral("stage_changed_at"), isoSeconds(stageChangedAt_)},
        {QStringLiteral("recent_transitions"), QJsonArray::fromStringList(transitions_)},
    };
    return QJsonObject{
        {QStringLiteral("schema_version"), QStringLiteral("1")},
        {QStringLiteral("snapshot_at"), isoSeconds(clock_.wallNow())},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("build_sha"), normalizedBuildSHA(QString::fromUtf8(build::buildCommitID))},
        {QStringLiteral("capture_state"), captureState},
        {QStringLiteral("callback_count_semantics"), QStringLiteral("observed_lower_bound")},
        {QStringLiteral("video"), video},
        {QStringLiteral("audio"), audio},
        {QStringLiteral("lifecycle"), lifecycle},
    };
}

std::optional<std::int64_t> CaptureDiagnosticRecorder::callbackAgeMilliseconds(std::optional<double> last,
                                                                              double now) {
    if (!last || !std::isfinite(now) || std::isnan(*last) || now < *last) {
        return std::nullopt;
    }
    const double milliseconds = (now - *last) * 1000.0;
    constexpr auto cap = static_cast<double>(maxCallbackAgeMilliseconds);
    if (milliseconds >= cap) {
        return maxCallbackAgeMilliseconds;
    }
    return static_cast<std::int64_t>(milliseconds);  // truncates towards zero
}

double CaptureDiagnosticRecorder::mediaSeconds(platform::MonotonicTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace framewell
