#include "platform/capture/LinuxCaptureBackend.h"

#include "platform/audio/InMemoryAudioDevices.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace framewell::platform;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

// Nodes that answer as plain cameras with one YUYV format; the set can
// change between enumerations.
class ScriptedOpener final : public V4l2NodeOpener {
public:
    class Node final : public V4l2Node {
    public:
        explicit Node(V4l2Capabilities caps) : caps_(std::move(caps)) {}
        std::optional<V4l2Capabilities> queryCapabilities() override { return caps_; }
        std::vector<std::uint32_t> pixelFormats() override { return {yuyv}; }
        std::vector<V4l2FrameSize> frameSizes(std::uint32_t) override { return {{640, 480, 640, 480}}; }
        std::vector<V4l2FrameInterval> frameIntervals(std::uint32_t, std::uint32_t, std::uint32_t) override {
            return {{{1, 30}, {1, 30}}};
        }
        std::optional<V4l2CurrentFormat> currentFormat() override { return V4l2CurrentFormat{yuyv, 640, 480, {}, {}}; }
        std::optional<V4l2Fraction> currentFrameInterval() override { return V4l2Fraction{1, 30}; }

    private:
        static constexpr std::uint32_t yuyv = 'Y' | ('U' << 8) | ('Y' << 16) | ('V' << 24);
        V4l2Capabilities caps_;
    };

    std::unique_ptr<V4l2Node> open(const QString& path) override {
        const auto it = cards.find(path.section(QLatin1Char('/'), -1));
        if (it == cards.end()) return nullptr;
        return std::make_unique<Node>(V4l2Capabilities{"uvcvideo", it->second, "platform:" + it->second, true, false});
    }

    std::map<QString, QString> cards;  // node name → card name
};

AudioSource source(const char* name, const char* description, bool monitor) {
    AudioSource s;
    s.name = QString::fromLatin1(name);
    s.description = QString::fromLatin1(description);
    s.isMonitor = monitor;
    return s;
}

class LinuxCaptureBackendTest : public ::testing::Test {
protected:
    LinuxCaptureBackendTest() {
        writeFileUnder(root.path(), "dev/video0", "");
        writeFileUnder(root.path(), "dev/video2", "");
        opener->cards = {{"video0", "Cam Link 4K"}, {"video2", "Webcam"}};
        AudioSourceList list;
        list.sources = {source("alsa_input.usb-card", "Cam Link 4K Analog Stereo", false),
                        source("alsa_output.pci.monitor", "Monitor of Built-in Audio", true)};
        backend = std::make_unique<LinuxCaptureBackend>(std::make_shared<V4l2CaptureDevices>(root.path(), opener),
                                                        std::make_shared<InMemoryAudioDevices>(list));
    }

    static QStringList ids(const std::vector<std::shared_ptr<CaptureDevice>>& devices) {
        QStringList result;
        for (const auto& d : devices) result << d->uniqueID();
        return result;
    }

    TempDir root;
    std::shared_ptr<ScriptedOpener> opener = std::make_shared<ScriptedOpener>();
    std::unique_ptr<LinuxCaptureBackend> backend;
};

TEST_F(LinuxCaptureBackendTest, ListsVideoNodesAndEverySoundInputMonitorsIncluded) {
    const auto video = backend->devices(CaptureMediaType::video);
    EXPECT_EQ(ids(video), (QStringList{"platform:Cam Link 4K", "platform:Webcam"}));
    for (const auto& d : video) {
        EXPECT_TRUE(d->hasMediaType(CaptureMediaType::video));
        EXPECT_FALSE(d->hasMediaType(CaptureMediaType::audio));
        ASSERT_TRUE(d->activeFormat().has_value());
        EXPECT_EQ(d->activeFormat()->fourCC, QStringLiteral("yuvs"));
    }
    EXPECT_EQ(video[0]->localizedName(), QStringLiteral("Cam Link 4K"));

    const auto audio = backend->devices(CaptureMediaType::audio);
    EXPECT_EQ(ids(audio), (QStringList{"alsa_input.usb-card", "alsa_output.pci.monitor"}));
    EXPECT_EQ(audio[1]->localizedName(), QStringLiteral("Monitor of Built-in Audio"));
    for (const auto& d : audio) {
        EXPECT_TRUE(d->hasMediaType(CaptureMediaType::audio));
        EXPECT_FALSE(d->hasMediaType(CaptureMediaType::video));
        EXPECT_TRUE(d->formats().empty());
    }
    EXPECT_TRUE(backend->devices(CaptureMediaType::muxed).empty());
}

TEST_F(LinuxCaptureBackendTest, FindsDevicesOfEitherKindByUniqueID) {
    const struct {
        const char* uniqueID;
        bool found;
        CaptureMediaType type;
    } cases[] = {
        {"platform:Webcam", true, CaptureMediaType::video},
        {"alsa_output.pci.monitor", true, CaptureMediaType::audio},
        {"alsa_input.elsewhere", false, CaptureMediaType::audio},
        {"", false, CaptureMediaType::video},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uniqueID);
        const auto device = backend->deviceWithUniqueID(QString::fromLatin1(c.uniqueID));
        ASSERT_EQ(device != nullptr, c.found);
        if (device) {
            EXPECT_EQ(device->uniqueID(), QString::fromLatin1(c.uniqueID));
            EXPECT_TRUE(device->hasMediaType(c.type));
        }
    }
}

TEST_F(LinuxCaptureBackendTest, EnumeratesAfreshYetHandsOutOneObjectPerDevice) {
    const auto held = backend->deviceWithUniqueID(QStringLiteral("platform:Webcam"));
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->lockForConfiguration().has_value());
    EXPECT_EQ(backend->devices(CaptureMediaType::video)[1], held);
    EXPECT_EQ(backend->deviceWithUniqueID(QStringLiteral("platform:Webcam")), held);
    const auto heldAudio = backend->deviceWithUniqueID(QStringLiteral("alsa_input.usb-card"));
    EXPECT_EQ(backend->devices(CaptureMediaType::audio)[0], heldAudio);

    // A node that went away is no longer listed, and its object no longer
    // reads as connected.
    opener->cards.erase("video2");
    QFile::remove(root.file("dev/video2"));
    EXPECT_EQ(ids(backend->devices(CaptureMediaType::video)), (QStringList{"platform:Cam Link 4K"}));
    EXPECT_FALSE(held->isConnected());
    EXPECT_EQ(backend->deviceWithUniqueID(QStringLiteral("platform:Webcam")), nullptr);

    // Back again: listed and connected.
    writeFileUnder(root.path(), "dev/video2", "");
    opener->cards["video2"] = "Webcam";
    const auto back = backend->deviceWithUniqueID(QStringLiteral("platform:Webcam"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isConnected());
}

TEST(LinuxCaptureBackend, HasNoAudioInputsWithoutASoundServer) {
    TempDir root;
    LinuxCaptureBackend backend(std::make_shared<V4l2CaptureDevices>(root.path(), std::make_shared<ScriptedOpener>()),
                                std::make_shared<InMemoryAudioDevices>(AudioDevicesError{"Connection refused"}));
    EXPECT_TRUE(backend.devices(CaptureMediaType::audio).empty());
    EXPECT_TRUE(backend.devices(CaptureMediaType::video).empty());
    EXPECT_EQ(backend.deviceWithUniqueID(QStringLiteral("anything")), nullptr);
}

}  // namespace
