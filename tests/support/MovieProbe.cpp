#include "MovieProbe.h"

#include "ToolRunner.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace framewell::test {

namespace {

double number(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().toDouble();
}

}  // namespace

bool MovieProbe::available() { return findTool(QStringLiteral("ffprobe")).has_value(); }

std::optional<MovieProbe> MovieProbe::of(const QString& file) {
    const std::optional<QString> ffprobe = findTool(QStringLiteral("ffprobe"));
    if (!ffprobe) {
        return std::nullopt;
    }
    MovieProbe probe;
    const ToolRun run = runTool(
        *ffprobe, {"-v", "error", "-show_streams", "-show_format", "-count_frames", "-of", "json", file}, {}, 10'000,
        120'000);
    if (!run.finished || run.exitCode != 0) {
        return probe;
    }
    probe.raw = QJsonDocument::fromJson(run.out).object();
    const QJsonObject format = probe.raw.value(QStringLiteral("format")).toObject();
    probe.readable = !format.isEmpty();
    probe.formatName = format.value(QStringLiteral("format_name")).toString();
    probe.duration = number(format, "duration");
    for (const QJsonValue& value : probe.raw.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video") && !probe.hasVideo) {
            probe.hasVideo = true;
            probe.videoCodec = stream.value(QStringLiteral("codec_name")).toString();
            probe.width = stream.value(QStringLiteral("width")).toInt();
            probe.height = stream.value(QStringLiteral("height")).toInt();
            probe.videoFrames = stream.value(QStringLiteral("nb_read_frames")).toString().toInt();
            probe.videoStartTime = number(stream, "start_time");
            probe.videoFrameRate = stream.value(QStringLiteral("r_frame_rate")).toString();
        } else if (type == QLatin1String("audio") && !probe.hasAudio) {
            probe.hasAudio = true;
            probe.audioCodec = stream.value(QStringLiteral("codec_name")).toString();
            probe.audioSampleRate = stream.value(QStringLiteral("sample_rate")).toString().toInt();
            probe.audioChannels = stream.value(QStringLiteral("channels")).toInt();
            probe.audioStartTime = number(stream, "start_time");
        }
    }
    return probe;
}

}  // namespace framewell::test
