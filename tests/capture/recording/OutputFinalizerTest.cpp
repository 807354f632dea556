#include "capture/recording/OutputFinalizer.h"

#include "capture/engine/CaptureOutputExportGate.h"
#include "capture/recording/FinalizerTestSupport.h"
#include "capture/recording/LookFrameRenderer.h"
#include "platform/codec/MovieReader.h"
#include "support/CanonicalLooks.h"
#include "support/ScriptedComputeDevice.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace framewell;
using Code = LUTOutputFinalizationError::Code;

namespace {

// A look that paints every pixel one grey, so a test can see in the output
// which frames took it (video-range luma of that grey, after a re-encode).
constexpr float paintedGrey = 0.9F;
constexpr int paintedLuma = 213;  // 16 + 0.9 × 219

LUTCanonical paintLook() {
    return test::canonicalLook(16, [](float, float, float) {
        return LUTCanonical::Color{paintedGrey, paintedGrey, paintedGrey};
    });
}

LUTOutputRecipe lookOf(float strength) {
    return LUTOutputRecipe::startingWith(LUTOutputSelection{paintLook(), strength});
}

std::shared_ptr<const LookFrameRenderer> rendererOn(std::shared_ptr<platform::compute::ComputeDevice> device) {
    return std::make_shared<const LookFrameRenderer>(LookFrameRenderer::Services{std::move(device), nullptr, nullptr});
}

// The mean luma of each frame of a movie.
std::vector<int> frameLumas(const QString& path) {
    std::vector<int> lumas;
    auto reader = platform::MovieReader::open(path);
    if (!reader) {
        return lumas;
    }
    while (true) {
        auto sample = (*reader)->nextVideoFrame();
        if (!sample || !*sample) {
            break;
        }
        const platform::PixelBuffer& frame = *(*sample)->pixelBuffer;
        const platform::PixelBuffer::Plane& luma = frame.plane(0);
        long sum = 0;
        for (int y = 0; y < luma.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(luma.data) + std::size_t(y) * luma.bytesPerRow;
            for (int x = 0; x < luma.width; ++x) {
                sum += row[x];
            }
        }
        lumas.push_back(int(sum / (long(luma.width) * luma.height)));
    }
    return lumas;
}

// One call's result, waited for by the test.
struct Outcome {
    std::promise<OutputFinalizer::Result> promise;
    std::future<OutputFinalizer::Result> future = promise.get_future();
    OutputFinalizer::Completion completion() {
        return [this](OutputFinalizer::Result result) { promise.set_value(std::move(result)); };
    }
};

class OutputFinalizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        staging_ = dir_.file(QStringLiteral("OutputStaging"));
        movies_ = dir_.file(QStringLiteral("MOV"));
        ASSERT_TRUE(QDir().mkpath(staging_));
    }

    QString makeRaw(const QString& name, const test::TestMovie& movie = {}) {
        const QString path = staging_ + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeTestMovie(path, movie));
        return path;
    }

    std::unique_ptr<OutputFinalizer> makeFinalizer(std::shared_ptr<const LookFrameRenderer> renderer) {
        OutputFinalizer::Services services;
        services.logger = &log_.logger();
        services.exportGate = gate_;
        services.lookRenderer = std::move(renderer);
        services.ownerAlive = [this] { return ownerAlive_.load(); };
        return std::make_unique<OutputFinalizer>(std::move(services));
    }

    // Occupies the gate until the returned function is called, so that the
    // calls made meanwhile queue up behind it.
    // The gate learns that an export finished just after its caller did.
    bool gateFallsIdle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (gate_->isRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return !gate_->isRunning();
    }

    std::function<void()> holdGate() {
        auto done = std::make_shared<CaptureOutputExportGate::Completion>();
        gate_->enqueue([done](CaptureOutputExportGate::Completion completion) { *done = std::move(completion); });
        return [done] { (*done)(); };
    }

    QStringList stagingLeftovers() {
        return QDir(staging_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<const LookFrameRenderer> renderer() { return rendererOn(device_.device()); }

    test::ScriptedComputeDevice device_;
    test::TempDir dir_;
    test::TestLog log_{dir_.file(QStringLiteral("test.log"))};
    std::shared_ptr<CaptureOutputExportGate> gate_ = CaptureOutputExportGate::create();
    std::atomic<bool> ownerAlive_{true};
    QString staging_;
    QString movies_;
};

TEST_F(OutputFinalizerTest, NothingToBakeTakesTheNeutralPath) {
    struct Case {
        const char* name;
        std::optional<LUTOutputSelection> selection;
        bool inPlace;
        const char* lutText;
    };
    const Case cases[] = {
        {"no look, in place", std::nullopt, true, "lut=false"},
        {"look at strength 0, in place", LUTOutputSelection{paintLook(), 0.0F}, true, "lut=true"},
        {"look at strength 0, published", LUTOutputSelection{paintLook(), 0.0F}, false, "lut=true"},
        {"look at NaN strength, published", LUTOutputSelection{paintLook(), std::numeric_limits<float>::quiet_NaN()},
         false, "lut=true"},
    };
    auto finalizer = makeFinalizer(renderer());
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString raw = makeRaw(QStringLiteral("raw-n%1.mov").arg(round++));
        const QByteArray content = test::fileBytes(raw);
        LUTOutputRecipe recipe;
        recipe.selection = c.selection;
        const std::optional<QString> destination =
            c.inPlace ? std::nullopt : std::optional<QString>(movies_ + QStringLiteral("/clip-%1.mov").arg(round));
        Outcome outcome;
        finalizer->finalizeOutput(raw, destination, recipe, outcome.completion());
        if (c.inPlace) {
            // Answered before the call returned, without touching the file.
            ASSERT_EQ(outcome.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        }
        const auto result = outcome.future.get();
        ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
        EXPECT_EQ(*result, destination.value_or(raw));
        EXPECT_EQ(test::fileBytes(*result), content);
        EXPECT_EQ(QFileInfo::exists(raw), c.inPlace);
        const QString entry = QStringLiteral("I Output finalizer: called, ") + QLatin1String(c.lutText) +
                              QStringLiteral(", raw=") + QFileInfo(raw).fileName() + QStringLiteral(", destination=") +
                              QFileInfo(destination.value_or(raw)).fileName();
        EXPECT_EQ(log_.lines().filter(entry).size(), 1) << log_.lines().join(u'\n').toStdString();
    }
    EXPECT_TRUE(log_.linesContaining(QStringLiteral("serial export started")).isEmpty());
}

// Re-exports run one at a time in call order; each caller hears its result
// before the next export starts, and the look lands in the frames the
// recipe's timeline gives it.
TEST_F(OutputFinalizerTest, ExportsRunOneAtATimeInCallOrder) {
    auto finalizer = makeFinalizer(renderer());
    const auto release = holdGate();

    constexpr int files = 3;
    Outcome outcomes[files];
    std::mutex lock;
    std::vector<int> order;
    std::vector<int> startLinesSeen;
    QStringList destinations;
    for (int i = 0; i < files; ++i) {
        const QString raw = makeRaw(QStringLiteral("raw-%1.mov").arg(i), {.frames = 6, .luma = 120});
        destinations.append(movies_ + QStringLiteral("/clip-%1.mov").arg(i));
        LUTOutputRecipe recipe = lookOf(1.0F);
        if (i == 1) {
            // The look ends after the third frame (frames every 1/30 s).
            recipe.timeline.push_back(LUTOutputMoment{0.09, std::nullopt});
        }
        finalizer->finalizeOutput(raw, destinations.back(), recipe, [&, i](OutputFinalizer::Result result) {
            {
                std::lock_guard guard(lock);
                order.push_back(i);
                startLinesSeen.push_back(
                    int(log_.linesContaining(QStringLiteral("Output finalizer: serial export started")).size()));
            }
            outcomes[i].promise.set_value(std::move(result));
        });
    }
    EXPECT_EQ(gate_->pendingCount(), std::size_t(files));
    EXPECT_TRUE(log_.linesContaining(QStringLiteral("serial export started")).isEmpty());
    release();

    for (int i = 0; i < files; ++i) {
        const auto result = outcomes[i].future.get();
        ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
        EXPECT_EQ(*result, destinations[i]);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // When caller i heard its result, exactly i + 1 exports had started.
    EXPECT_EQ(startLinesSeen, (std::vector<int>{1, 2, 3}));
    const QStringList starts = log_.linesContaining(QStringLiteral("serial export started"));
    ASSERT_EQ(starts.size(), files);
    for (int i = 0; i < files; ++i) {
        EXPECT_EQ(starts[i], QStringLiteral("I Output finalizer: serial export started, file=raw-%1.mov").arg(i));
    }
    EXPECT_EQ(log_.linesContaining(QStringLiteral("I Output finalizer: exporting LUT pipeline, mov, size=(64.0, 48.0)"))
                  .size(),
              files);

    for (int i = 0; i < files; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> lumas = frameLumas(destinations[i]);
        ASSERT_EQ(lumas.size(), 6U);
        for (std::size_t frame = 0; frame < lumas.size(); ++frame) {
            const bool looked = i != 1 || frame < 3;
            EXPECT_NEAR(lumas[frame], looked ? paintedLuma : 120, 3) << "frame " << frame;
        }
    }
    EXPECT_TRUE(stagingLeftovers().isEmpty()) << stagingLeftovers().join(u',').toStdString();
    EXPECT_TRUE(gateFallsIdle());
}

TEST_F(OutputFinalizerTest, AQueuedExportWhoseOwnerIsGoneFailsAndTheNextStillRuns) {
    auto finalizer = makeFinalizer(renderer());
    const auto release = holdGate();
    Outcome outcomes[3];
    QStringList raws;
    for (int i = 0; i < 3; ++i) {
        raws.append(makeRaw(QStringLiteral("raw-%1.mov").arg(i)));
        finalizer->finalizeOutput(raws.back(), movies_ + QStringLiteral("/clip-%1.mov").arg(i),
                                  lookOf(0.5F), [&, i](OutputFinalizer::Result result) {
                                      // The owner goes away between the first and second export
                                      // and is back for the third.
                                      ownerAlive_ = i != 0;
                                      outcomes[i].promise.set_value(std::move(result));
                                  });
    }
    release();
    ASSERT_TRUE(outcomes[0].future.get().has_value());
    const auto second = outcomes[1].future.get();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), LUTOutputFinalizationError::exportFailed(QStringLiteral("capture session ended")));
    EXPECT_TRUE(QFileInfo::exists(raws[1]));
    ASSERT_TRUE(outcomes[2].future.get().has_value());
    const QStringList starts = log_.linesContaining(QStringLiteral("serial export started"));
    EXPECT_EQ(starts, (QStringList{QStringLiteral("I Output finalizer: serial export started, file=raw-0.mov"),
                                   QStringLiteral("I Output finalizer: serial export started, file=raw-2.mov")}));
}

// Every failure before publication keeps the raw file and leaves no
// processed file behind.
TEST_F(OutputFinalizerTest, ExportFailuresKeepTheRawFile) {
    struct Case {
        const char* name;
        bool withRenderer;
        bool withDevice;
        bool deviceFails;
        bool movie;
        LUTOutputFinalizationError error;
        const char* logLine;
    };
    const Case cases[] = {
        {"no renderer", false, false, false, true, LUTOutputFinalizationError::metalUnavailable(),
         "E Output finalizer: Metal unavailable; refusing CPU LUT fallback"},
        {"renderer without a device", true, false, false, true, LUTOutputFinalizationError::metalUnavailable(),
         "E Output finalizer: Metal unavailable; refusing CPU LUT fallback"},
        {"the device fails the frames", true, true, true, true,
         LUTOutputFinalizationError::exportFailed(QStringLiteral("LUT video processing failed")),
         "E Output finalizer: export failed \u2014 LUT video processing failed, supported=[\"com.apple.quicktime-movie\""},
        {"no video track", true, true, false, false, LUTOutputFinalizationError::noVideoTrack(),
         "E Output finalizer: no video track found"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedComputeDevice device;
        if (c.deviceFails) {
            device.failNext(1000);
        }
        auto finalizer = makeFinalizer(!c.withRenderer ? nullptr
                                       : c.withDevice  ? rendererOn(device.device())
                                                       : rendererOn(nullptr));
        QString raw = staging_ + QStringLiteral("/raw-f%1.mov").arg(round++);
        if (c.movie) {
            raw = makeRaw(QFileInfo(raw).fileName());
        } else {
            QFile file(raw);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1024, 'x'));
        }
        const QByteArray content = test::fileBytes(raw);
        Outcome outcome;
        finalizer->finalizeOutput(raw, movies_ + QStringLiteral("/clip.mov"), lookOf(1.0F), outcome.completion());
        const auto result = outcome.future.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error) << result.error().description().toStdString();
        EXPECT_EQ(test::fileBytes(raw), content);
        EXPECT_EQ(stagingLeftovers(), QStringList{QFileInfo(raw).fileName()});
        EXPECT_FALSE(QFileInfo::exists(movies_ + QStringLiteral("/clip.mov")));
        EXPECT_FALSE(log_.linesContaining(QString::fromUtf8(c.logLine)).isEmpty()) << log_.lines().join(u'\n').toStdString();
        QFile::remove(raw);
    }
}

TEST_F(OutputFinalizerTest, DestroyingTheFinalizerFailsExportsNotYetStarted) {
    const auto release = holdGate();
    Outcome outcome;
    const QString raw = makeRaw(QStringLiteral("raw-1.mov"));
    {
        auto finalizer = makeFinalizer(renderer());
        finalizer->finalizeOutput(raw, movies_ + QStringLiteral("/clip.mov"), lookOf(1.0F), outcome.completion());
    }
    release();
    const auto result = outcome.future.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), LUTOutputFinalizationError::exportFailed(QStringLiteral("capture session ended")));
    EXPECT_TRUE(QFileInfo::exists(raw));
    EXPECT_TRUE(gateFallsIdle());
}

}  // namespace
