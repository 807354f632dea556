#include "CaptureTestSupport.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace framewell::platform;
using framewell::platform::testing::SampleCollector;

namespace {

std::shared_ptr<CaptureDeviceInput> inputFor(const std::shared_ptr<SyntheticCaptureDevice>& device) {
    auto input = CaptureDeviceInput::make(device);
    EXPECT_TRUE(input.has_value());
    return input.value_or(nullptr);
}

CaptureDeviceDescription captureCard(const QString& uniqueID) {
    auto description = SyntheticCaptureDevices::demoCamera();
    description.uniqueID = uniqueID;
    return description;
}

struct RuntimeError {
    CaptureError error;
    QString deviceID;
};

class CaptureSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<SyntheticCaptureDevice> camera =
        SyntheticCaptureDevice::makeVideo(SyntheticCaptureDevices::demoCamera());
    std::shared_ptr<SyntheticCaptureDevice> microphone =
        SyntheticCaptureDevice::makeAudio(QStringLiteral("synthetic-mic"), QStringLiteral("Synthetic Microphone"));
    std::shared_ptr<CaptureSession> session = CaptureSession::make();

    std::mutex errorsLock;
    std::vector<RuntimeError> errors;

    void recordRuntimeErrors() {
        session->setRuntimeErrorHandler([this](const CaptureError& error, const std::shared_ptr<CaptureDevice>& device) {
            std::lock_guard lock(errorsLock);
            errors.push_back({error, device ? device->uniqueID() : QString()});
        });
    }

    std::shared_ptr<CaptureOutput> addCollectedOutput(std::shared_ptr<CaptureOutput> output, SampleCollector& collector) {
        collector.attach(*output);
        session->addOutput(output);
        return output;
    }
};

}  // namespace

TEST_F(CaptureSessionTest, StartingWithoutAnInputThrows) {
    session->addOutput(CaptureOutput::makeVideoDataOutput());
    EXPECT_THROW(session->startRunning(), FrameworkException);
    EXPECT_FALSE(session->isRunning());
}

TEST_F(CaptureSessionTest, RoutesVideoToVideoAndMovieOutputsAndAudioToAudioOutputs) {
    SampleCollector video;
    SampleCollector movie;
    SampleCollector audio;
    session->addInput(inputFor(camera));
    session->addInput(inputFor(microphone));
    addCollectedOutput(CaptureOutput::makeVideoDataOutput(), video);
    addCollectedOutput(CaptureOutput::makeMovieFileOutput(), movie);
    addCollectedOutput(CaptureOutput::makeAudioDataOutput(), audio);

    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(camera->emitVideoFrames(3), 3);
    EXPECT_EQ(microphone->emitAudioBuffers(2), 2);

    const auto frames = video.samples();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(movie.count(), 3u);
    for (const auto& frame : frames) {
        ASSERT_TRUE(frame.isVideo());
        EXPECT_EQ(frame.format, FormatDescription::video(PixelFormat::nv12, 1920, 1080));
        EXPECT_EQ(frame.pixelBuffer->size(), QSize(1920, 1080));
    }
    EXPECT_EQ(frames[1].presentationTime - frames[0].presentationTime, (MediaTime{1, 30}));
    EXPECT_EQ(frames[2].presentationTime - frames[1].presentationTime, (MediaTime{1, 30}));

    const auto buffers = audio.samples();
    ASSERT_EQ(buffers.size(), 2u);
    for (const auto& buffer : buffers) {
        ASSERT_TRUE(buffer.isAudio());
        EXPECT_EQ(buffer.audioFrameCount(), 480);
    }

    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(camera->openStreamCount(), 0);
    EXPECT_EQ(camera->emitVideoFrames(1), 0);
    EXPECT_EQ(video.count(), 3u);
}

TEST_F(CaptureSessionTest, MuxedSoundReachesAudioOutputsOnlyThroughAnEnabledAudioPort) {
    struct Case {
        const char* name;
        bool muxed;
        bool audioPortEnabled;
        std::size_t expectedAudio;
    };
    const Case cases[] = {
        {"muxed, audio port on", true, true, 2},
        {"muxed, audio port off", true, false, 0},
        {"video only", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticDeviceOptions options;
        options.muxed = c.muxed;
        const auto card = SyntheticCaptureDevice::makeVideo(captureCard(QStringLiteral("card")), options);
        const auto input = inputFor(card);
        EXPECT_EQ(input->hasPort(CaptureMediaType::audio), c.muxed);
        input->setPortEnabled(CaptureMediaType::audio, c.audioPortEnabled);

        const auto muxedSession = CaptureSession::make();
        SampleCollector video;
        SampleCollector audio;
        const auto videoOutput = CaptureOutput::makeVideoDataOutput();
        const auto audioOutput = CaptureOutput::makeAudioDataOutput();
        video.attach(*videoOutput);
        audio.attach(*audioOutput);
        muxedSession->addInput(input);
        muxedSession->addOutput(videoOutput);
        muxedSession->addOutput(audioOutput);
        muxedSession->startRunning();
        card->emitVideoFrames(1);
        card->emitAudioBuffers(2);
        EXPECT_EQ(video.count(), 1u);
        EXPECT_EQ(audio.count(), c.expectedAudio);
        muxedSession->stopRunning();
    }
}

TEST_F(CaptureSessionTest, ADisconnectedDeviceReportsARuntimeErrorWhileOtherInputsRunOn) {
    recordRuntimeErrors();
    SampleCollector audio;
    session->addInput(inputFor(camera));
    session->addInput(inputFor(microphone));
    addCollectedOutput(CaptureOutput::makeAudioDataOutput(), audio);
    session->startRunning();

    camera->disconnect();
    camera->disconnect();  // reported once
    {
        std::lock_guard lock(errorsLock);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error.domain, QStringLiteral("AVFoundationErrorDomain"));
        EXPECT_EQ(errors[0].error.code, -11808);
        EXPECT_EQ(errors[0].deviceID, camera->uniqueID());
    }
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(camera->emitVideoFrames(1), 0);
    microphone->emitAudioBuffers(1);
    EXPECT_EQ(audio.count(), 1u);
}

TEST_F(CaptureSessionTest, AVideoOpenFailureFailsTheStartWhileAnAudioOneIsARuntimeError) {
    recordRuntimeErrors();
    session->addInput(inputFor(microphone));
    session->addInput(inputFor(camera));
    const CaptureError busy{QStringLiteral("AVFoundationErrorDomain"), -11815, QStringLiteral("busy")};

    struct Case {
        const char* what;
        std::shared_ptr<SyntheticCaptureDevice> failing;
        bool running;
    };
    for (const Case& c : {Case{"camera", camera, false}, Case{"microphone", microphone, true}}) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(errorsLock);
            errors.clear();
        }
        c.failing->setOpenFailure(busy);
        session->startRunning();
        EXPECT_EQ(session->isRunning(), c.running);
        const auto failure = session->lastStartFailure();
        std::lock_guard lock(errorsLock);
        if (c.running) {
            // The picture runs; the sound's failure is news for the engine.
            EXPECT_FALSE(failure.has_value());
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].error, busy);
            EXPECT_EQ(errors[0].deviceID, microphone->uniqueID());
            EXPECT_EQ(camera->openStreamCount(), 1);
        } else {
            // Nothing stays open and the failure is the start's answer.
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->error, busy);
            EXPECT_EQ(failure->device, camera);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(microphone->openStreamCount(), 0);
        }
        session->stopRunning();
        c.failing->setOpenFailure(std::nullopt);
    }

    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_FALSE(session->lastStartFailure().has_value());  // a start that ran forgets the old failure
    session->stopRunning();

    camera->setOpenThrows(true);
    EXPECT_THROW(session->startRunning(), FrameworkException);
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(microphone->openStreamCount(), 0);  // the microphone opened first and was closed again
}

TEST_F(CaptureSessionTest, ABlockingOpenDoesNotFreezeReaders) {
    session->addInput(inputFor(camera));
    camera->holdNextOpen();
    std::thread starter([&] { session->startRunning(); });
    camera->waitUntilOpenIsHeld();

    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(session->inputs().size(), 1u);
    EXPECT_TRUE(session->canSetSessionPreset(QString::fromLatin1(captureSessionPreset1920x1080)));
    session->addOutput(CaptureOutput::makeAudioDataOutput());  // no stream to open: does not wait

    camera->releaseHeldOpen();
    starter.join();
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(camera->openStreamCount(), 1);
}

TEST_F(CaptureSessionTest, SizedPresetsNeedAVideoInputThatOffersTheSize) {
    struct Case {
        const char* preset;
        bool withoutInput;
        bool withCamera;  // offers at most 1920x1080
        bool withMicrophoneOnly;
    };
    const Case cases[] = {
        {captureSessionPresetHigh, true, true, true},
        {captureSessionPreset1920x1080, true, true, true},
        {captureSessionPreset3840x2160, true, false, true},
        {"AVCaptureSessionPresetPhoto", false, false, false},
        {"", false, false, false},
    };
    const auto cameraSession = CaptureSession::make();
    cameraSession->addInput(inputFor(camera));
    const auto microphoneSession = CaptureSession::make();
    microphoneSession->addInput(inputFor(microphone));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const QString preset = QString::fromLatin1(c.preset);
        EXPECT_EQ(session->canSetSessionPreset(preset), c.withoutInput);
        EXPECT_EQ(cameraSession->canSetSessionPreset(preset), c.withCamera);
        EXPECT_EQ(microphoneSession->canSetSessionPreset(preset), c.withMicrophoneOnly);
        if (c.withCamera) {
            cameraSession->setSessionPreset(preset);
            EXPECT_EQ(cameraSession->sessionPreset(), preset);
        } else {
            const QString before = cameraSession->sessionPreset();
            EXPECT_THROW(cameraSession->setSessionPreset(preset), FrameworkException);
            EXPECT_EQ(cameraSession->sessionPreset(), before);
        }
    }
}

TEST_F(CaptureSessionTest, ConfigurationTakesEffectAtTheOutermostCommit) {
    session->addInput(inputFor(camera));
    session->startRunning();

    SampleCollector video;
    const auto output = CaptureOutput::makeVideoDataOutput();
    video.attach(*output);
    session->beginConfiguration();
    session->beginConfiguration();
    session->addOutput(output);
    session->addInput(inputFor(microphone));
    session->commitConfiguration();
    // Visible at once, applied only at the outermost commit.
    EXPECT_TRUE(session->containsOutput(output));
    EXPECT_EQ(session->inputs().size(), 2u);
    camera->emitVideoFrames(1);
    EXPECT_EQ(video.count(), 0u);
    EXPECT_EQ(microphone->openStreamCount(), 0);

    session->commitConfiguration();
    camera->emitVideoFrames(1);
    EXPECT_EQ(video.count(), 1u);
    EXPECT_EQ(microphone->openStreamCount(), 1);

    session->commitConfiguration();  // unbalanced: ignored
    session->removeInput(session->inputs().back());
    EXPECT_EQ(microphone->openStreamCount(), 0);
    EXPECT_EQ(camera->openStreamCount(), 1);
}

TEST_F(CaptureSessionTest, ARunningSessionReopensADeviceWhoseFormatChanged) {
    SampleCollector video;
    session->addInput(inputFor(camera));
    addCollectedOutput(CaptureOutput::makeVideoDataOutput(), video);
    session->startRunning();
    camera->emitVideoFrames(1);

    const auto formats = camera->formats();
    const auto hd = std::find_if(formats.begin(), formats.end(), [](const auto& f) {
        return f.fourCC == QStringLiteral("yuvs") && f.width == 1280;
    });
    ASSERT_NE(hd, formats.end());
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveFormat(*hd);
    camera->unlockForConfiguration();
    session->beginConfiguration();
    session->commitConfiguration();
    camera->emitVideoFrames(1);

    const auto frames = video.samples();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].format, FormatDescription::video(PixelFormat::nv12, 1920, 1080));
    EXPECT_EQ(frames[1].format, FormatDescription::video(PixelFormat::yuy2, 1280, 720));
}

TEST_F(CaptureSessionTest, RefusesDuplicateInputsAndOutputs) {
    const auto input = inputFor(camera);
    const auto output = CaptureOutput::makeVideoDataOutput();
    session->addInput(input);
    session->addOutput(output);
    EXPECT_FALSE(session->canAddInput(input));
    EXPECT_FALSE(session->canAddInput(inputFor(camera)));  // the same device again
    EXPECT_FALSE(session->canAddOutput(output));
    EXPECT_FALSE(session->canAddInput(nullptr));
    EXPECT_THROW(session->addInput(input), FrameworkException);
    EXPECT_THROW(session->addOutput(output), FrameworkException);
    session->removeOutput(output);
    EXPECT_TRUE(session->canAddOutput(output));
}
