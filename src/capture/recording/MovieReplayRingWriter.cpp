#include "capture/recording/MovieReplayRingWriter.h"

#include "platform/codec/MovieWriter.h"

#include <QFile>

namespace framewell {

namespace {

QString describe(platform::MovieWriterError error) {
    switch (error) {
    case platform::MovieWriterError::invalidSettings:
        return QStringLiteral("invalidSettings");
    case platform::MovieWriterError::cannotCreateFile:
        return QStringLiteral("cannotCreateFile");
    case platform::MovieWriterError::encoderUnavailable:
        return QStringLiteral("encoderUnavailable");
    case platform::MovieWriterError::notWriting:
        return QStringLiteral("notWriting");
    case platform::MovieWriterError::notReady:
        return QStringLiteral("notReady");
    case platform::MovieWriterError::unsupportedSample:
        return QStringLiteral("unsupportedSample");
    case platform::MovieWriterError::outOfOrder:
        return QStringLiteral("outOfOrder");
    case platform::MovieWriterError::encodeFailed:
        return QStringLiteral("encodeFailed");
    case platform::MovieWriterError::writeFailed:
        return QStringLiteral("writeFailed");
    }
    return QStringLiteral("unknown");
}

int statusNumber(platform::MovieWriterStatus status) {
    switch (status) {
    case platform::MovieWriterStatus::unknown:
        return 0;
    case platform::MovieWriterStatus::writing:
        return 1;
    case platform::MovieWriterStatus::completed:
        return 2;
    case platform::MovieWriterStatus::failed:
        return 3;
    case platform::MovieWriterStatus::cancelled:
        return 4;
    }
    return 0;
}

class MovieReplaySegmentWriter final : public ReplaySegmentWriter {
public:
    explicit MovieReplaySegmentWriter(std::unique_ptr<platform::MovieWriter> writer) : writer_(std::move(writer)) {}

    const QString& path() const override { return writer_->path(); }
    bool isWriting() const override { return writer_->status() == platform::MovieWriterStatus::writing; }
    bool startSession() override { return writer_->startSession(platform::MediaTime::zero()).has_value(); }
    bool isReadyForMoreMediaData(bool isVideo) const override {
        return writer_->isReadyForMoreMediaData(isVideo ? platform::MediaType::video : platform::MediaType::audio);
    }
    ReplayAppendResult append(const platform::SampleBuffer& sample, bool isVideo) override {
        const auto appended = isVideo ? writer_->appendVideo(sample) : writer_->appendAudio(sample);
        if (appended) {
            return ReplayAppendResult::accepted;
        }
        return appended.error() == platform::MovieWriterError::notReady ? ReplayAppendResult::noRoom
                                                                        : ReplayAppendResult::failed;
    }
    QString errorDescription() const override {
        const QString description = writer_->errorDescription();
        if (!description.isEmpty()) {
            return description;
        }
        const auto error = writer_->error();
        return error ? describe(*error) : QString();
    }
    ReplaySegmentOutcome finish() override {
        if (writer_->status() == platform::MovieWriterStatus::writing) {
            (void)writer_->finishWriting();
        }
        ReplaySegmentOutcome outcome;
        outcome.status = statusNumber(writer_->status());
        outcome.errorDescription = writer_->errorDescription();
        if (const auto error = writer_->error()) {
            outcome.details = describe(*error);
        }
        return outcome;
    }

private:
    std::unique_ptr<platform::MovieWriter> writer_;
};

}  // namespace

MovieReplayRingWriter::MovieReplayRingWriter(std::function<void()> beforeVideoEncode)
    : beforeVideoEncode_(std::move(beforeVideoEncode)) {}

std::expected<std::unique_ptr<ReplaySegmentWriter>, ReplayWriterStartFailure> MovieReplayRingWriter::makeSegmentWriter(
    const ReplayWriterStart& request) {
    platform::MovieWriter::Settings settings;
    settings.container = platform::MovieContainer::mov;
    settings.videoCodec = request.codec == ReplayCodec::hevc ? platform::MovieVideoCodec::hevc
                                                             : platform::MovieVideoCodec::h264;
    // Encoders want even sizes; an odd capture size loses its last row or column.
    settings.width = request.width & ~1;
    settings.height = request.height & ~1;
    settings.averageBitRate = request.bitRate;
    settings.keyFrameInterval = 60;
    settings.realTime = true;
    settings.audio = platform::MovieWriter::AudioSettings{platform::MovieAudioCodec::aac, 192'000, 48'000, 2};
    settings.movieFragmentInterval = platform::MediaTime::invalid();
    settings.beforeVideoEncode = beforeVideoEncode_;
    if (settings.width <= 0 || settings.height <= 0) {
        return std::unexpected(ReplayWriterStartFailure{ReplayWriterStartFailure::Kind::creationFailed,
                                                        describe(platform::MovieWriterError::invalidSettings)});
    }
    auto writer = std::make_unique<platform::MovieWriter>(request.segmentPath, settings);
    if (auto started = writer->startWriting(); !started) {
        QString description = writer->errorDescription();
        if (description.isEmpty()) {
            description = describe(started.error());
        }
        const bool created = started.error() != platform::MovieWriterError::cannotCreateFile &&
                             started.error() != platform::MovieWriterError::invalidSettings &&
                             started.error() != platform::MovieWriterError::encoderUnavailable;
        writer.reset();
        QFile::remove(request.segmentPath);
        return std::unexpected(ReplayWriterStartFailure{
            created ? ReplayWriterStartFailure::Kind::notWriting : ReplayWriterStartFailure::Kind::creationFailed,
            description.isEmpty() ? QStringLiteral("unknown") : description});
    }
    return std::make_unique<MovieReplaySegmentWriter>(std::move(writer));
}

}  // namespace framewell
