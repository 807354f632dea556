// lut-builtins: writes the canonical files of the application's built-in
// looks and prints the generated columns of their table.
//
// Each look is a handful of parametric operations (LookGrade) with its own
// parameter row (LookRecipes.cpp), sampled on a 17- or 33-point lattice over
// the 0..1 domain and written in the canonical binary form. The output is the
// same bit for bit on every run and machine: plain IEEE arithmetic (no pow,
// no trigonometry, no contraction, no fast maths) and no randomness.
//
// To regenerate, from the root of the checkout:
//   cmake --build build/debug --target lut-builtins
//   build/debug/tools/lut-builtins/lut-builtins resources/previews > /tmp/rows.txt
// then replace the rows of `rows` in src/imaging/looks/LUTContractGenerated.cpp
// with the printed ones (digests, and the swatches of every row after the
// first three, whose swatches are fixed by design) and rebuild; the
// built-in look tests check that files, digests and swatches agree.

#include "LookGrade.h"
#include "LookRecipes.h"

#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTContractGenerated.h"
#include "platform/Sha256Digest.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace framewell::lutbuiltins {
namespace {

// The first rows' swatches are part of the table's design, not renderings.
constexpr std::size_t fixedSwatchRows = 3;

QByteArray encodeLook(const LookRecipe& recipe) {
    const int n = recipe.dimension;
    QByteArray bytes = LUTCanonical::encodedHeader(static_cast<quint16>(n), {0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F});
    bytes.reserve(LUTCanonical::encodedLength(n));
    const double last = n - 1;
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const Rgb out = recipe.grade.apply({r / last, g / last, b / last});
                LUTCanonical::appendEntry(bytes, {static_cast<float>(out[0]), static_cast<float>(out[1]),
                                                  static_cast<float>(out[2])});
            }
        }
    }
    return bytes;
}

// `colour` (0..1) through the look at full strength: the domain mapped onto
// the lattice, then trilinear interpolation between the eight neighbours.
LUTCanonical::Color sample(const LUTCanonical& look, const std::array<double, 3>& colour) {
    const int n = look.dimension();
    const auto minimum = look.domainMinimum();
    const auto maximum = look.domainMaximum();
    const double lows[3] = {minimum.red, minimum.green, minimum.blue};
    const double highs[3] = {maximum.red, maximum.green, maximum.blue};
    int i0[3];
    int i1[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
        const double t = std::clamp((colour[c] - lows[c]) / (highs[c] - lows[c]), 0.0, 1.0) * (n - 1);
        i0[c] = std::min(static_cast<int>(t), n - 1);
        i1[c] = std::min(i0[c] + 1, n - 1);
        f[c] = t - i0[c];
    }
    const auto values = look.values();
    double out[3] = {0.0, 0.0, 0.0};
    for (int corner = 0; corner < 8; ++corner) {
        const int r = (corner & 1) ? i1[0] : i0[0];
        const int g = (corner & 2) ? i1[1] : i0[1];
        const int b = (corner & 4) ? i1[2] : i0[2];
        const double weight = ((corner & 1) ? f[0] : 1.0 - f[0]) * ((corner & 2) ? f[1] : 1.0 - f[1]) *
                              ((corner & 4) ? f[2] : 1.0 - f[2]);
        const LUTCanonical::Color& v = values[static_cast<std::size_t>(r + n * g + n * n * b)];
        out[0] += weight * v.red;
        out[1] += weight * v.green;
        out[2] += weight * v.blue;
    }
    return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

QString hexOf(const LUTCanonical::Color& colour) {
    QString text = QStringLiteral("#");
    for (const double v : {double{colour.red}, double{colour.green}, double{colour.blue}}) {
        const int byte = static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
        text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QStringList swatchesOf(const LUTCanonical& look) {
    QStringList hexes;
    for (const auto& reference : LUTContractGenerated::swatchReferenceColors) {
        hexes.push_back(hexOf(sample(look, {reference[0] / 255.0, reference[1] / 255.0, reference[2] / 255.0})));
    }
    return hexes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "lut-builtins: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The revision is the number after the last "_r" of the canonical file name.
QString revisionOf(const LUTBuiltinLook& look) {
    QString name = look.canonicalFileName;
    name.chop(static_cast<qsizetype>(sizeof(".rvlut") - 1));
    return name.mid(name.lastIndexOf(QStringLiteral("_r")) + 2);
}

int run(const QString& folder) {
    const auto& table = LUTContractGenerated::builtinLooks();
    const auto recipes = lookRecipes();
    if (recipes.size() != table.size()) {
        std::fprintf(stderr, "lut-builtins: %zu recipes for %zu looks\n", recipes.size(), table.size());
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "lut-builtins: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QByteArray qrc = "<RCC>\n  <qresource prefix=\"/previews\">\n";
    qint64 total = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const LUTBuiltinLook& look = table[i];
        const LookRecipe& recipe = recipes[i];
        if (look.id != QLatin1String(recipe.id.data(), static_cast<qsizetype>(recipe.id.size()))) {
            std::fprintf(stderr, "lut-builtins: row %zu is %s, the recipe is for %.*s\n", i + 1, qPrintable(look.id),
                         static_cast<int>(recipe.id.size()), recipe.id.data());
            return 1;
        }
        const QByteArray bytes = encodeLook(recipe);
        const auto decoded = LUTCanonical::decode(bytes, look.id);
        if (!decoded) {
            std::fprintf(stderr, "lut-builtins: %s does not decode\n", qPrintable(look.id));
            return 1;
        }
        if (!writeFile(folder + QLatin1Char('/') + look.canonicalFileName, bytes))
            return 1;
        total += bytes.size();
        qrc += "    <file>" + look.canonicalFileName.toLatin1() + "</file>\n";

        const QStringList hexes = i < fixedSwatchRows ? look.previewHexes : swatchesOf(*decoded);
        const QString digest = platform::Sha256Digest::of(bytes).hexString();
        std::printf("    {\"%s\", \"%s\", %s, {\"%s\"},\n     \"%s\"},\n", qPrintable(look.id),
                    qPrintable(look.category), qPrintable(revisionOf(look)),
                    qPrintable(hexes.join(QStringLiteral("\", \""))), qPrintable(digest));
    }
    qrc += "  </qresource>\n</RCC>\n";
    if (!writeFile(folder + QStringLiteral("/previews.qrc"), qrc))
        return 1;
    std::fprintf(stderr, "lut-builtins: %zu looks, %lld bytes in %s\n", table.size(), static_cast<long long>(total),
                 qPrintable(folder));
    return 0;
}

}  // namespace
}  // namespace framewell::lutbuiltins

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lut-builtins <resources/previews folder>\n");
        return 2;
    }
    return framewell::lutbuiltins::run(QString::fromLocal8Bit(argv[1]));
}
