// Recordings finalised with a look read from a ".cube" file, checked
// against FFmpeg's own lut3d filter (trilinear, as our look effect
// interpolates) on the same frames and with ffprobe.
#include "app/FileLogger.h"
#include "capture/engine/CaptureOutputExportGate.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/OutputFinalizer.h"
#include "capture/recording/OutputPublication.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "imaging/looks/LUTOutputTimeline.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "PeerPictureCompare.h"
#include "support/CanonicalLooks.h"
#include "support/MovieProbe.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <future>

using namespace framewell;

namespace {

constexpr int kStartTimeoutMs = 10'000;
constexpr int kFinishTimeoutMs = 180'000;

// A warm, contrasty look with cross-talk between the channels, sampled on a
// 17-point grid so the interpolation between grid points matters.
std::array<float, 3> warmLook(float r, float g, float b) {
    return {std::pow(r, 0.8F) * 0.9F + 0.1F * g, g * g * 0.3F + g * 0.7F, 0.05F + b * 0.75F + 0.1F * r * g};
}
std::array<float, 3> invertLook(float r, float g, float b) { return {1 - r, 1 - g, 1 - b}; }
std::array<float, 3> identityLook(float r, float g, float b) { return {r, g, b}; }

QByteArray cubeText(int size, const std::function<std::array<float, 3>(float, float, float)>& map) {
    QByteArray text = "TITLE \"peer\"\nLUT_3D_SIZE " + QByteArray::number(size) + "\n";
    for (int b = 0; b < size; ++b) {
        for (int g = 0; g < size; ++g) {
            for (int r = 0; r < size; ++r) {
                const float s = 1.0F / float(size - 1);
                const auto out = map(float(r) * s, float(g) * s, float(b) * s);
                text += QByteArray::number(out[0], 'f', 6) + ' ' + QByteArray::number(out[1], 'f', 6) + ' ' +
                        QByteArray::number(out[2], 'f', 6) + '\n';
            }
        }
    }
    return text;
}

void writeCube(const QString& path, int size, const std::function<std::array<float, 3>(float, float, float)>& map) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cubeText(size, map));
}

// The look of the .cube file at `path`, as the importer reads it.
LUTCanonical lookOfFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<LUTCanonical> look = test::cubeLook(file.readAll());
    if (!look) {
        ADD_FAILURE() << "the look file was refused";
        std::abort();
    }
    return *look;
}

class OutputFinalizerPeerTest : public ::testing::Test {
protected:
    struct Source {
        QString path;
        int width;
        int height;
        int frames;
    };

    static void SetUpTestSuite() {
        device_ = new std::shared_ptr<platform::compute::CpuComputeDevice>(platform::compute::CpuComputeDevice::make());
        ffmpeg_ = new std::optional<QString>(test::findTool(QStringLiteral("ffmpeg")));
        if (!*ffmpeg_ || !test::MovieProbe::available()) {
            return;
        }
        folder_ = new test::TempDir;
        // SD at 29.97 with audio, tagged BT.601 as SD video is.
        ffmpegRun({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-c:a",
                   "aac", "-ac", "2", sd().path});
        // HD at 30, tagged BT.709, no audio.
        ffmpegRun({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-t", "0.5", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", hd().path});
        // Turned a quarter for display (a phone held upright).
        // (FFmpeg takes the turn only when copying a stream.)
        const QString upright = folder_->file(QStringLiteral("upright.mov"));
        ffmpegRun({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "0.5", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", upright});
        ffmpegRun({"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=90", portrait().path});
        for (const auto& [name, map] : {std::pair{"warm.cube", &warmLook}, std::pair{"invert.cube", &invertLook},
                                        std::pair{"identity.cube", &identityLook}}) {
            writeCube(folder_->file(QLatin1String(name)), 17, map);
        }
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        delete ffmpeg_;
        ffmpeg_ = nullptr;
        delete device_;
        device_ = nullptr;
    }

    void SetUp() override {
        RAVIK_REQUIRE_PEER_TOOLS(*ffmpeg_ && test::MovieProbe::available(), "ffmpeg or ffprobe");
        ASSERT_TRUE(QDir().mkpath(staging()));
    }

    void TearDown() override { LUTOutputSnapshotStore::shared().setSelection(std::nullopt); }

    static void ffmpegRun(QStringList arguments) {
        arguments.prepend(QStringLiteral("-y"));
        arguments.prepend(QStringLiteral("error"));
        arguments.prepend(QStringLiteral("-v"));
        const test::ToolRun run = test::runTool(**ffmpeg_, arguments, {}, kStartTimeoutMs, kFinishTimeoutMs);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    }

    // Every frame of `movie` (or only frame `only`) as rgb24, optionally
    // through FFmpeg's lut3d with trilinear interpolation.
    static QByteArray rgbFrames(const QString& movie, const QString& cube = {}, std::optional<int> only = {}) {
        QStringList arguments{"-v", "error", "-i", movie};
        QStringList filters;
        if (only) {
            filters << QStringLiteral("select=eq(n\\,%1)").arg(*only);
        }
        if (!cube.isEmpty()) {
            filters << QStringLiteral("lut3d=file=") + cube + QStringLiteral(":interp=trilinear");
        }
        if (!filters.isEmpty()) {
            arguments << "-vf" << filters.join(QLatin1Char(','));
        }
        if (only) {
            arguments << "-frames:v" << "1";
        }
        // Frames as they are coded: no rotation applied.
        arguments.insert(2, QStringLiteral("-noautorotate"));
        arguments << "-f" << "rawvideo" << "-pix_fmt" << "rgb24" << "-";
        const test::ToolRun run = test::runTool(**ffmpeg_, arguments, {}, kStartTimeoutMs, kFinishTimeoutMs);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        return run.out;
    }

    // ffprobe reads `file` as H.264 of the source's size and frame count.
    static void expectReEncodedFrom(const QString& file, const Source& source) {
        const auto probe = test::MovieProbe::of(file);
        ASSERT_TRUE(probe && probe->readable);
        EXPECT_EQ(probe->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(probe->width, source.width);
        EXPECT_EQ(probe->height, source.height);
        EXPECT_EQ(probe->videoFrames, test::MovieProbe::of(source.path)->videoFrames);
    }

    static Source sd() { return {folder_->file(QStringLiteral("sd.mov")), 320, 240, 60}; }
    static Source hd() { return {folder_->file(QStringLiteral("hd.mp4")), 1280, 720, 15}; }
    static Source portrait() { return {folder_->file(QStringLiteral("portrait.mov")), 320, 240, 15}; }
    static QString cube(const char* name) { return folder_->file(QLatin1String(name)); }
    QString staging() const { return dir_.file(QStringLiteral("OutputStaging")); }

    // Finalises a copy of `source` with the look of the .cube file `look`
    // at full strength into the MOV folder.
    OutputFinalizer::Result finalize(const Source& source, const QString& look) {
        return finalizeWith(source, LUTOutputRecipe::startingWith(LUTOutputSelection{lookOfFile(look), 1.0F}));
    }

    OutputFinalizer::Result finalizeWith(const Source& source, const LUTOutputRecipe& recipe) {
        const QString raw = staging() + QStringLiteral("/raw-") + QFileInfo(source.path).fileName();
        QFile::remove(raw);
        EXPECT_TRUE(QFile::copy(source.path, raw));
        OutputFinalizer::Services services;
        services.logger = &logger_;
        services.exportGate = CaptureOutputExportGate::create();
        services.lookRenderer =
            std::make_shared<const LookFrameRenderer>(LookFrameRenderer::Services{*device_, nullptr, nullptr});
        OutputFinalizer finalizer(std::move(services));
        std::promise<OutputFinalizer::Result> promise;
        finalizer.finalizeOutput(raw, dir_.file(QStringLiteral("MOV/clip.") + QFileInfo(raw).suffix()), recipe,
                                 [&](OutputFinalizer::Result result) { promise.set_value(std::move(result)); });
        auto result = promise.get_future().get();
        if (result) {
            EXPECT_FALSE(QFileInfo::exists(raw));
        }
        return result;
    }

    QStringList logLines(const QString& containing) {
        logger_.flush();
        QFile file(logger_.logFileURL());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(containing);
    }

    static inline std::optional<QString>* ffmpeg_ = nullptr;
    static inline std::shared_ptr<platform::compute::CpuComputeDevice>* device_ = nullptr;
    static inline test::TempDir* folder_ = nullptr;
    test::TempDir dir_;
    FileLogger logger_{dir_.file(QStringLiteral("peer.log"))};
};

// The baked look matches FFmpeg's lut3d filter (trilinear interpolation) on
// the same frames, for SD (BT.601) and HD (BT.709) video.
//
// Bound: our output is re-encoded once more than FFmpeg's reference, and
// chroma is resampled once more (our 4:2:0 after the look against FFmpeg's RGB
// straight out of the filter). The identity look through the same pipeline
// measures exactly that loss; the look may add at most 2 levels of rounding
// and interpolation on top. A different look must be far off (over 20 levels).
TEST_F(OutputFinalizerPeerTest, BakedLookMatchesFFmpegLut3d) {
    for (const Source& source : {sd(), hd()}) {
        SCOPED_TRACE(source.path.toStdString());
        const auto neutral = finalize(source, cube("identity.cube"));
        ASSERT_TRUE(neutral.has_value()) << neutral.error().description().toStdString();
        const auto baseline = test::meanCodeDifference(rgbFrames(*neutral), rgbFrames(source.path));
        QFile::remove(*neutral);

        const auto looked = finalize(source, cube("warm.cube"));
        ASSERT_TRUE(looked.has_value()) << looked.error().description().toStdString();
        expectReEncodedFrom(*looked, source);

        const QByteArray ours = rgbFrames(*looked);
        const auto difference = test::meanCodeDifference(ours, rgbFrames(source.path, cube("warm.cube")));
        const auto other = test::meanCodeDifference(ours, rgbFrames(source.path, cube("invert.cube")));
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_LE(difference[c], baseline[c] + 2.0) << "baseline " << baseline[c];
            EXPECT_LE(baseline[c], 4.0);
            EXPECT_GT(other[c], 20.0);
        }
        QFile::remove(*looked);
    }
}

// A recording whose writer took its looks from the snapshot store, as the
// recording writers do for every frame: the look committed when it started,
// then another one from 1 s on. The finished file carries each look on its
// frames: one frame from each part matches FFmpeg's lut3d of the un-looked
// frame with the same .cube file.
TEST_F(OutputFinalizerPeerTest, RecordingWithASnapshotSelectionIsReRenderedWithIt) {
    const Source source = sd();
    const auto neutral = finalize(source, cube("identity.cube"));
    ASSERT_TRUE(neutral.has_value()) << neutral.error().description().toStdString();

    LUTOutputSnapshotStore& store = LUTOutputSnapshotStore::shared();
    store.setSelection(LUTOutputSelection{lookOfFile(cube("warm.cube")), 1.0F});
    LUTOutputTimeline timeline(store.selection());
    for (int frame = 0; frame < source.frames; ++frame) {
        const double seconds = frame * 1001.0 / 30000.0;
        if (seconds >= 1.0 && frame > 0 && (frame - 1) * 1001.0 / 30000.0 < 1.0) {
            store.setSelection(LUTOutputSelection{lookOfFile(cube("invert.cube")), 1.0F});
        }
        timeline.record(store.selection(), seconds);
    }
    ASSERT_EQ(timeline.moments().size(), 2U);
    const auto looked = finalizeWith(source, timeline.recipe());
    ASSERT_TRUE(looked.has_value()) << looked.error().description().toStdString();

    expectReEncodedFrom(*looked, source);
    EXPECT_TRUE(test::MovieProbe::of(*looked)->hasAudio);

    const struct {
        int frame;
        const char* look;
        const char* other;
    } parts[] = {{10, "warm.cube", "invert.cube"}, {45, "invert.cube", "warm.cube"}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.frame);
        const auto baseline = test::meanCodeDifference(rgbFrames(*neutral, {}, part.frame), rgbFrames(source.path, {}, part.frame));
        const QByteArray ours = rgbFrames(*looked, {}, part.frame);
        ASSERT_EQ(ours.size(), qsizetype(source.width) * source.height * 3);
        const auto difference = test::meanCodeDifference(ours, rgbFrames(source.path, cube(part.look), part.frame));
        const auto other = test::meanCodeDifference(ours, rgbFrames(source.path, cube(part.other), part.frame));
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_LE(difference[c], baseline[c] + 2.0) << "baseline " << baseline[c];
            EXPECT_GT(other[c], 20.0);
        }
    }
}

TEST_F(OutputFinalizerPeerTest, ReExportKeepsFrameTimingAndAudio) {
    const auto result = finalize(sd(), cube("warm.cube"));
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    const auto source = test::MovieProbe::of(sd().path);
    const auto probe = test::MovieProbe::of(*result);
    ASSERT_TRUE(source && probe && probe->readable);
    EXPECT_EQ(probe->videoFrameRate, QStringLiteral("30000/1001"));
    EXPECT_EQ(probe->raw.value(QStringLiteral("streams")).toArray().at(0).toObject().value(QStringLiteral("avg_frame_rate")),
              QStringLiteral("30000/1001"));
    EXPECT_EQ(probe->videoFrames, source->videoFrames);
    EXPECT_NEAR(probe->duration, source->duration, 0.05);
    EXPECT_TRUE(probe->hasAudio);
    EXPECT_EQ(probe->audioCodec, source->audioCodec);
    EXPECT_EQ(probe->audioSampleRate, source->audioSampleRate);
    EXPECT_EQ(probe->audioChannels, source->audioChannels);
    EXPECT_NEAR(probe->audioStartTime, source->audioStartTime, 0.03);
    EXPECT_FALSE(logLines(QStringLiteral("exporting LUT pipeline, mov, size=(320.0, 240.0)")).isEmpty());
}

TEST_F(OutputFinalizerPeerTest, PortraitSourceKeepsItsSizeAndTurn) {
    const auto result = finalize(portrait(), cube("warm.cube"));
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    const auto probe = test::MovieProbe::of(*result);
    ASSERT_TRUE(probe && probe->readable);
    EXPECT_EQ(probe->width, 320);
    EXPECT_EQ(probe->height, 240);
    EXPECT_EQ(probe->videoFrames, portrait().frames);
    const QJsonArray sideData = probe->raw.value(QStringLiteral("streams"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("side_data_list"))
                                    .toArray();
    ASSERT_FALSE(sideData.isEmpty());
    EXPECT_EQ(std::abs(sideData.at(0).toObject().value(QStringLiteral("rotation")).toInt()), 90);
    // Shown upright, the picture is taller than wide.
    EXPECT_FALSE(logLines(QStringLiteral("exporting LUT pipeline, mov, size=(240.0, 320.0)")).isEmpty());
}

// A recording with audio whose re-export came out without it is refused, the
// raw file kept; video alone is enough for a recording without audio.
TEST_F(OutputFinalizerPeerTest, ValidationRefusesAReExportThatLostItsAudio) {
    const QString raw = staging() + QStringLiteral("/raw-1.mov");
    const QString processed = staging() + QStringLiteral("/raw-1_processed-A.mov");
    ASSERT_TRUE(QFile::copy(sd().path, raw));
    ffmpegRun({"-i", raw, "-an", "-c:v", "copy", processed});
    const QString destination = dir_.file(QStringLiteral("MOV/clip.mov"));
    const OutputPublication publication(logger_);
    const auto refused = publication.publishProcessedOutput(processed, raw, destination, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), LUTOutputFinalizationError::Code::validationFailed);
    EXPECT_TRUE(QFileInfo::exists(raw));
    EXPECT_FALSE(QFileInfo::exists(processed));
    EXPECT_FALSE(QFileInfo::exists(destination));

    ffmpegRun({"-i", raw, "-an", "-c:v", "copy", processed});
    const auto accepted = publication.publishProcessedOutput(processed, raw, destination, false);
    ASSERT_TRUE(accepted.has_value()) << accepted.error().description().toStdString();
    const auto probe = test::MovieProbe::of(*accepted);
    ASSERT_TRUE(probe && probe->readable);
    EXPECT_TRUE(probe->hasVideo);
    EXPECT_FALSE(probe->hasAudio);
}

}  // namespace
