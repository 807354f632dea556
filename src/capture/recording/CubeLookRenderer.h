#pragma once

#include "capture/recording/OutputLookRenderer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <expected>
#include <memory>
#include <vector>

namespace framewell {

// A 3D colour lookup table as an Adobe/Resolve ".cube" file states it.
struct CubeLUT {
    QString title;
    int size = 0;  // points along each axis
    std::array<float, 3> domainMin{0.0F, 0.0F, 0.0F};
    std::array<float, 3> domainMax{1.0F, 1.0F, 1.0F};
    // size^3 output colours, red index changing fastest as in the file:
    // entry (r, g, b) is at 3 * (r + size * (g + size * b)).
    std::vector<float> table;
};

// Renders looks from ".cube" 3D LUT files: the canonical identity of a LUT
// is the absolute path of its file. Looks are applied to NV12 frames on the
// CPU: the frame's YCbCr (BT.709 video range for frames of 720 lines or more,
// BT.601 below) is turned into RGB, looked up with tetrahedral interpolation,
// mixed with the original by the strength and turned back, chroma taken from
// each 2x2 block's mean.
class CubeLookRenderer final : public OutputLookRenderer {
public:
    static constexpr int maximumSize = 128;
    // A 128-point table written with generous precision stays below this.
    static constexpr qint64 maximumFileBytes = 160LL * 1024 * 1024;

    std::expected<std::shared_ptr<const OutputLookEffect>, QString> makeEffect(
        const QString& canonical) const override;

    // The table in `text`, or why it is not a well-formed 3D ".cube" LUT.
    static std::expected<CubeLUT, QString> parse(const QByteArray& text);
    // Reads and parses the ".cube" file at the absolute `path`; refuses
    // anything that is not a regular file (devices, FIFOs, folders), also
    // behind a symlink.
    static std::expected<CubeLUT, QString> load(const QString& path);
    // The look of a parsed table.
    static std::shared_ptr<const OutputLookEffect> effectFor(CubeLUT lut);
};

}  // namespace framewell
