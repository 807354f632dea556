// Our looks against ffmpeg's lut3d filter with trilinear interpolation:
// every .cube file of the parser's corpus that we accept, and graded cubes
// written here (one of realistic size, one with its own input domain),
// loads in ffmpeg, and our render of a test-pattern frame at full strength
// matches ffmpeg's within one 8-bit step.
//
// ffmpeg does not skip a UTF-8 byte-order mark, which a look file may
// start with; it gets such a file without it.
//
// ffmpeg reads the input domain its own way: it ignores DOMAIN_MIN, honours
// DOMAIN_MAX only after LUT_3D_SIZE and never scales the input up. A look
// maps its domain onto the cube as (value - minimum) / (maximum - minimum),
// clamped to 0..1, whatever the order of the lines. For a look with a
// domain of its own ffmpeg therefore gets the lattice without the domain
// lines and the input already mapped through the domain here, so it checks
// the cube and its interpolation, and the mapping is checked against the
// arithmetic written out below.
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTCubeParser.h"
#include "imaging/looks/LookDeviceTest.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace framewell {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kPixels = kWidth * kHeight;

// A picture as ffmpeg's planar float RGB holds it: the green plane, then
// blue, then red.
using PlanarFrame = std::vector<float>;

QByteArray bytesOf(const PlanarFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size() * sizeof(float)));
}

PlanarFrame frameOf(const QByteArray& bytes) {
    PlanarFrame frame(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(frame.data(), bytes.constData(), frame.size() * sizeof(float));
    return frame;
}

// Channel c (0 red, 1 green, 2 blue) of pixel i.
float& channel(PlanarFrame& frame, int i, int c) {
    static constexpr int plane[3] = {2, 0, 1};
    return frame[std::size_t(plane[c] * kPixels + i)];
}

QStringList rawInput() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gbrpf32"),
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)};
}

QStringList rawOutput(const QString& path) {
    return {QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gbrpf32"),
            path};
}

// A .cube file of `n`³ rows, value(lattice point in 0..1) each, with the
// domain lines after the size when a domain is given.
QByteArray cubeFile(int n, const std::function<LUTCanonical::Color(float, float, float)>& value,
                    const std::optional<std::pair<LUTCanonical::Color, LUTCanonical::Color>>& domain = std::nullopt) {
    QByteArray text = "TITLE \"peer grade\"\nLUT_3D_SIZE " + QByteArray::number(n) + '\n';
    if (domain) {
        const auto& [minimum, maximum] = *domain;
        text += QStringLiteral("DOMAIN_MIN %1 %2 %3\nDOMAIN_MAX %4 %5 %6\n")
                    .arg(minimum.red)
                    .arg(minimum.green)
                    .arg(minimum.blue)
                    .arg(maximum.red)
                    .arg(maximum.green)
                    .arg(maximum.blue)
                    .toLatin1();
    }
    const float last = float(n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const auto c = value(float(r) / last, float(g) / last, float(b) / last);
                text += QByteArray::number(c.red, 'f', 6) + ' ' + QByteArray::number(c.green, 'f', 6) + ' ' +
                        QByteArray::number(c.blue, 'f', 6) + '\n';
            }
        }
    }
    return text;
}

// A warm, contrasty grade with some channel crosstalk, reaching a little
// below 0 and above 1 as real looks do.
LUTCanonical::Color warmGrade(float r, float g, float b) {
    const auto curve = [](float v) { return v * v * (3.0f - 2.0f * v) * 1.06f - 0.02f; };
    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const auto saturate = [&](float v) { return luma + (v - luma) * 1.25f; };
    return {curve(saturate(0.9f * r + 0.1f * g) * 1.04f), curve(saturate(g) * 0.98f + 0.01f),
            curve(saturate(0.92f * b + 0.08f * r) * 0.9f)};
}

// A teal-and-orange look with a sine wobble, so that no interpolation
// shortcut passes by chance.
LUTCanonical::Color tealOrange(float r, float g, float b) {
    return {0.05f + 0.9f * r + 0.06f * std::sin(6.0f * g), 0.1f + 0.8f * g + 0.05f * std::sin(5.0f * b + r),
            0.15f + 0.7f * b + 0.1f * (1.0f - r) * g};
}

// The lattice of a decoded look as a .cube file without domain lines.
QByteArray latticeOnly(const LUTCanonical& look) {
    QByteArray text = "LUT_3D_SIZE " + QByteArray::number(look.dimension()) + '\n';
    for (const auto& c : look.values()) {
        text += QByteArray::number(c.red, 'g', 9) + ' ' + QByteArray::number(c.green, 'g', 9) + ' ' +
                QByteArray::number(c.blue, 'g', 9) + '\n';
    }
    return text;
}

bool hasDefaultDomain(const LUTCanonical& look) {
    return look.domainMinimum() == LUTCanonical::Color{0, 0, 0} && look.domainMaximum() == LUTCanonical::Color{1, 1, 1};
}

class CubeLut3dPeer : public test::LookDeviceTest {
protected:
    void SetUp() override {
        const auto tool = test::findTool(QStringLiteral("ffmpeg"));
        RAVIK_REQUIRE_PEER_TOOLS(tool.has_value(), "ffmpeg");
        ffmpeg = *tool;
    }

    // Runs ffmpeg; false (with the test failed) when it does not succeed.
    bool run(const QStringList& arguments) {
        const auto r = test::runTool(ffmpeg, arguments);
        EXPECT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
        return r.finished && r.exitCode == 0;
    }

    // One testsrc2 frame in planar float RGB, each value rounded to half
    // precision, the precision our pictures hold, so both sides read the
    // same numbers.
    PlanarFrame testFrame() {
        const QString path = dir.file(QStringLiteral("testsrc2.raw"));
        if (!run(QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-frames:v"),
                  QStringLiteral("1")} +
                 rawOutput(path))) {
            return {};
        }
        PlanarFrame frame = frameOf(test::contentOf(path));
        for (float& v : frame) {
            v = float(_Float16(v));
        }
        return frame;
    }

    // ffmpeg's lut3d of `cube` over `frame`; empty when it failed.
    PlanarFrame lut3d(const PlanarFrame& frame, const QByteArray& cube) {
        const QString in = dir.file(QStringLiteral("in.raw"));
        const QString lut = dir.file(QStringLiteral("look.cube"));
        const QString out = dir.file(QStringLiteral("out.raw"));
        test::writeFile(in, bytesOf(frame));
        test::writeFile(lut, cube);
        if (::testing::Test::HasFatalFailure() ||
            !run(rawInput() + QStringList{QStringLiteral("-i"), in, QStringLiteral("-vf"),
                                          QStringLiteral("lut3d=file=%1:interp=trilinear").arg(lut)} +
                 rawOutput(out))) {
            return {};
        }
        PlanarFrame result = frameOf(test::contentOf(out));
        EXPECT_EQ(result.size(), frame.size());
        return result.size() == frame.size() ? result : PlanarFrame{};
    }

    // Our look over `frame` at strength 1 on the CPU device.
    std::vector<Rgba> ours(const LUTCanonical& look, PlanarFrame frame) {
        const LUTCoreImageEffect effect(look);
        const auto input = picture(kWidth, kHeight, [&](int x, int y) {
            const int i = y * kWidth + x;
            return Rgba{channel(frame, i, 0), channel(frame, i, 1), channel(frame, i, 2), 1.0f};
        });
        const auto graded = effect.apply(encoder, input, {}, 1.0f);
        EXPECT_TRUE(graded.has_value());
        return graded ? pixelsOf(*graded) : std::vector<Rgba>{};
    }

    // The input of ffmpeg's run for a look with a domain of its own: each
    // channel mapped through the look's domain onto 0..1.
    static PlanarFrame mappedThroughDomain(const LUTCanonical& look, PlanarFrame frame) {
        const auto minimum = look.domainMinimum();
        const auto maximum = look.domainMaximum();
        const float lo[3] = {minimum.red, minimum.green, minimum.blue};
        const float hi[3] = {maximum.red, maximum.green, maximum.blue};
        for (int i = 0; i < kPixels; ++i) {
            for (int c = 0; c < 3; ++c) {
                float& v = channel(frame, i, c);
                v = std::clamp((v - lo[c]) * (1.0f / (hi[c] - lo[c])), 0.0f, 1.0f);
            }
        }
        return frame;
    }

    // Parses and compares one fixture; false when we do not accept it.
    bool compare(const QString& name, const QByteArray& file, const PlanarFrame& frame) {
        SCOPED_TRACE(name.toStdString());
        const auto parsed = LUTCubeParser::parse(file);
        if (!parsed) {
            return false;
        }
        const auto look = LUTCanonical::decode(parsed->canonicalData);
        EXPECT_TRUE(look.has_value());
        if (!look) {
            return true;
        }
        // The file itself loads in ffmpeg, but for a UTF-8 byte-order mark,
        // which ffmpeg takes as part of the first line (it then finds no
        // lattice): it gets the bytes after the mark.
        const QByteArray mark("\xEF\xBB\xBF");
        PlanarFrame reference = lut3d(frame, file.startsWith(mark) ? file.mid(mark.size()) : file);
        if (!hasDefaultDomain(*look)) {
            reference = lut3d(mappedThroughDomain(*look, frame), latticeOnly(*look));
        }
        const auto rendered = ours(*look, frame);
        if (reference.empty() || rendered.size() != std::size_t(kPixels)) {
            ADD_FAILURE() << "no picture to compare";
            return true;
        }
        float worst = 0.0f;
        int worstPixel = 0;
        for (int i = 0; i < kPixels; ++i) {
            for (int c = 0; c < 3; ++c) {
                const float theirs = std::clamp(channel(reference, i, c), 0.0f, 1.0f);
                const float difference = std::abs(rendered[std::size_t(i)][std::size_t(c)] - theirs);
                if (difference > worst) {
                    worst = difference;
                    worstPixel = i;
                }
            }
        }
        EXPECT_LE(worst, 1.0f / 255.0f) << "at pixel " << worstPixel % kWidth << ',' << worstPixel / kWidth;
        return true;
    }

    QString ffmpeg;
    test::TempDir dir;
};

TEST_F(CubeLut3dPeer, EveryAcceptedCubeRendersAsFfmpegsTrilinearLut3d) {
    const PlanarFrame frame = testFrame();
    ASSERT_EQ(frame.size(), std::size_t(kPixels) * 3);

    const QDir corpus(QStringLiteral(RAVIK_PEER_SCRIPT_DIR "/../fuzz/corpus/cube_parser"));
    const QStringList files = corpus.entryList({QStringLiteral("*.cube")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    int accepted = 0;
    for (const QString& name : files) {
        accepted += compare(name, test::contentOf(corpus.filePath(name)), frame) ? 1 : 0;
    }
    EXPECT_GE(accepted, 2) << "the corpus should hold accepted looks";

    // A graded look of the size looks usually come in, and one whose input
    // domain is wider than 0..1 on two channels and narrower on the third.
    EXPECT_TRUE(compare(QStringLiteral("graded 33"), cubeFile(33, warmGrade), frame));
    EXPECT_TRUE(compare(QStringLiteral("domain 17"),
                        cubeFile(17, tealOrange, std::pair{LUTCanonical::Color{-0.125f, -0.05f, 0.1f},
                                                           LUTCanonical::Color{1.25f, 1.1f, 0.8f}}),
                        frame));
}

}  // namespace
}  // namespace framewell
