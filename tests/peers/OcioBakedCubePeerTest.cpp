// .cube files baked by OpenColorIO's ociobakelut in both of its .cube
// dialects, read with our parser: every lattice size we accept parses, the
// rows land in lattice order (red fastest), and each decoded entry is the
// number the file holds.
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCubeParser.h"

#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace framewell;
using framewell::test::TempDir;

namespace {

// Bakes a look with ociobakelut into `path`; the file's bytes, or empty
// when the tool failed (the test then fails).
QByteArray bake(const QString& tool, const QStringList& operations, const QString& format, int size,
                const QString& path) {
    const auto run = test::runTool(tool, operations + QStringList{"--format", format, "--cubesize",
                                                                  QString::number(size), path});
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The file's data rows as the baker wrote them, read plainly: every line
// that starts with a digit, a sign or a point holds three numbers.
std::vector<LUTCanonical::Color> plainRows(const QByteArray& file) {
    std::vector<LUTCanonical::Color> rows;
    for (const QByteArray& line : file.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || !(std::isdigit(static_cast<unsigned char>(trimmed[0])) || trimmed[0] == '-' ||
                                   trimmed[0] == '.' || trimmed[0] == '+'))
            continue;
        const QList<QByteArray> parts = trimmed.simplified().split(' ');
        EXPECT_EQ(parts.size(), 3) << trimmed.toStdString();
        if (parts.size() == 3)
            rows.push_back({parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat()});
    }
    return rows;
}

TEST(OcioBakedCube, EveryAcceptedSizeParsesInLatticeOrder) {
    const auto tool = test::findTool("ociobakelut");
    RAVIK_REQUIRE_PEER_TOOLS(tool.has_value(), "ociobakelut (opencolorio-tools)");
    TempDir dir;
    const float slope[3] = {0.5F, 0.25F, 0.75F};
    for (const int n : {16, 17, 32, 33, 64}) {
        SCOPED_TRACE(n);
        const QByteArray file = bake(*tool, {"--slope", "0.5", "0.25", "0.75"}, "iridas_cube", n,
                                     dir.file(QStringLiteral("slope-%1.cube").arg(n)));
        const auto parsed = LUTCubeParser::parse(file);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().category.toStdString();
        EXPECT_EQ(parsed->dimension, n);
        EXPECT_EQ(parsed->sourceByteSize, file.size());
        const auto look = LUTCanonical::decode(parsed->canonicalData);
        ASSERT_TRUE(look.has_value());
        ASSERT_EQ(look->values().size(), static_cast<std::size_t>(n * n * n));
        // A slope scales each channel by its own factor: entry r + N*g + N^2*b
        // holds the lattice point's own coordinates, scaled.
        for (int b = 0; b < n; ++b) {
            for (int g = 0; g < n; ++g) {
                for (int r = 0; r < n; ++r) {
                    const auto& entry = look->values()[static_cast<std::size_t>(r + n * g + n * n * b)];
                    const float step = 1.0F / static_cast<float>(n - 1);
                    ASSERT_NEAR(entry.red, slope[0] * r * step, 1e-5) << r << ' ' << g << ' ' << b;
                    ASSERT_NEAR(entry.green, slope[1] * g * step, 1e-5) << r << ' ' << g << ' ' << b;
                    ASSERT_NEAR(entry.blue, slope[2] * b * step, 1e-5) << r << ' ' << g << ' ' << b;
                }
            }
        }
    }
}

TEST(OcioBakedCube, GradedLooksInBothDialectsKeepEveryNumber) {
    const auto tool = test::findTool("ociobakelut");
    RAVIK_REQUIRE_PEER_TOOLS(tool.has_value(), "ociobakelut (opencolorio-tools)");
    TempDir dir;
    // Offsets below zero and a saturation boost give negative and
    // above-one entries, which a look keeps as they are.
    const QStringList grade = {"--slope", "1.2", "0.9", "1.1", "--offset", "0.01", "-0.02", "0.03",
                               "--power", "1.1", "1", "0.9", "--sat", "1.3"};
    const std::pair<QString, int> bakes[] = {{"iridas_cube", 33}, {"resolve_cube", 17}, {"resolve_cube", 33}};
    for (const auto& [format, n] : bakes) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(format).arg(n).toStdString());
        const QByteArray file = bake(*tool, grade, format, n, dir.file(QStringLiteral("%1-%2.cube").arg(format).arg(n)));
        const auto parsed = LUTCubeParser::parse(file);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().category.toStdString();
        const auto look = LUTCanonical::decode(parsed->canonicalData);
        ASSERT_TRUE(look.has_value());
        const auto rows = plainRows(file);
        ASSERT_EQ(rows.size(), look->values().size());
        bool anyNegative = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(look->values()[i], rows[i]) << i;
            anyNegative = anyNegative || rows[i].green < 0;
        }
        EXPECT_TRUE(anyNegative) << "the grade should reach below zero";
    }
}

}  // namespace
