#include "capture/engine/AndroidControlMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace framewell {
namespace {

// The fixtures are written out by hand from the protocol's inject-touch
// layout: type (1), action (1), pointer id (8), x (4), y (4), screen width
// (2), screen height (2), pressure (2), action button (4), buttons (4), all
// big-endian.
QByteArray fixture(const char* spacedHex) {
    return QByteArray::fromHex(QByteArray(spacedHex).replace(' ', ""));
}

TEST(AndroidControlMessage, InjectTouchMatchesThePublishedLayoutByteForByte) {
    struct Case {
        const char* name;
        std::uint8_t action;
        std::uint32_t x;
        std::uint32_t y;
        std::uint16_t screenWidth;
        std::uint16_t screenHeight;
        const char* bytes;
    };
    const std::vector<Case> cases{
        {"press", AndroidTouchAction::press, 100, 200, 1080, 2400,
         "02 00 0000000000000000 00000064 000000c8 0438 0960 ffff 00000000 00000000"},
        {"drag to the far corner", AndroidTouchAction::drag, 1079, 2399, 1080, 2400,
         "02 02 0000000000000000 00000437 0000095f 0438 0960 ffff 00000000 00000000"},
        {"release carries no pressure", AndroidTouchAction::release, 540, 1200, 1080, 2400,
         "02 01 0000000000000000 0000021c 000004b0 0438 0960 0000 00000000 00000000"},
        {"large coordinates keep every byte in order", AndroidTouchAction::press, 0x89ABCDEF, 0xFEDCBA98, 0xFFFF,
         0xFFFE, "02 00 0000000000000000 89abcdef fedcba98 ffff fffe ffff 00000000 00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray message = androidInjectTouchMessage(c.action, c.x, c.y, c.screenWidth, c.screenHeight);
        EXPECT_EQ(message.size(), 32);
        EXPECT_EQ(message.toHex(' '), fixture(c.bytes).toHex(' '));
    }
}

TEST(AndroidControlMessage, VideoPixelsMapOntoTheDisplayOnlyWhenTheAspectsAgree) {
    struct Case {
        const char* name;
        std::uint8_t action;
        std::uint32_t x;
        std::uint32_t y;
        std::int64_t videoWidth;
        std::int64_t videoHeight;
        std::optional<AndroidControlDisplayGeometry> geometry;
        // The expected message, written out by hand; null: dropped.
        const char* bytes;
    };
    const std::vector<Case> cases{
        {"no geometry: the picture's own pixels", AndroidTouchAction::press, 960, 540, 1920, 1080, std::nullopt,
         "02 00 0000000000000000 000003c0 0000021c 0780 0438 ffff 00000000 00000000"},
        {"portrait display turned to the landscape picture maps one to one", AndroidTouchAction::drag, 960, 540,
         1920, 1080, AndroidControlDisplayGeometry{1080, 1920},
         "02 02 0000000000000000 000003c0 0000021c 0780 0438 ffff 00000000 00000000"},
        {"release on a scaled picture", AndroidTouchAction::release, 270, 600, 540, 1200,
         AndroidControlDisplayGeometry{1080, 2400},
         "02 01 0000000000000000 0000021c 000004b0 0438 0960 0000 00000000 00000000"},
        {"2.222 against 1.778 is dropped", AndroidTouchAction::press, 960, 540, 1920, 1080,
         AndroidControlDisplayGeometry{1080, 2400}, nullptr},
        {"square picture: the display turned upright, 1 % apart, still maps", AndroidTouchAction::press, 500, 500,
         1000, 1000, AndroidControlDisplayGeometry{1010, 1000},
         "02 00 0000000000000000 000001f4 000001f9 03e8 03f2 ffff 00000000 00000000"},
        {"3 % apart is dropped", AndroidTouchAction::press, 500, 500, 1000, 1000,
         AndroidControlDisplayGeometry{1000, 1030}, nullptr},
        {"a pixel outside the picture is dropped", AndroidTouchAction::press, 1920, 10, 1920, 1080,
         AndroidControlDisplayGeometry{1920, 1080}, nullptr},
        {"a display without a size is dropped", AndroidTouchAction::press, 10, 10, 1920, 1080,
         AndroidControlDisplayGeometry{0, 0}, nullptr},
        // 65535 * 65534 does not fit a signed 32-bit product.
        {"full 16-bit sides scale without overflow", AndroidTouchAction::press, 65534, 65534, 65535, 65535,
         AndroidControlDisplayGeometry{65535, 65535},
         "02 00 0000000000000000 0000fffe 0000fffe ffff ffff ffff 00000000 00000000"},
        {"sides above 16 bits count as 65535", AndroidTouchAction::press, 70000, 5, 70000, 80000, std::nullopt,
         "02 00 0000000000000000 00011170 00000005 ffff ffff ffff 00000000 00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> message =
            androidTouchMessageForVideoPixel(c.action, c.x, c.y, c.videoWidth, c.videoHeight, c.geometry);
        if (!c.bytes) {
            EXPECT_FALSE(message.has_value());
            continue;
        }
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->toHex(' '), fixture(c.bytes).toHex(' '));
    }
}

}  // namespace
}  // namespace framewell
