#pragma once

#include "imaging/looks/LUTBuiltinLook.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCanonicalError.h"
#include "imaging/looks/LUTCubeParser.h"

#include "platform/FileError.h"

#include <QString>
#include <QStringView>

#include <array>
#include <expected>
#include <span>
#include <variant>
#include <vector>

namespace framewell {

// The looks the application ships and the limits that the canonical
// decoder and the .cube parser share. The digests and swatches of the
// table are written by tools/lut-builtins, which also writes the look files
// into resources/previews/ (compiled into the program as ":/previews").
class LUTContractGenerated {
public:
    LUTContractGenerated() = delete;

    // The 62 built-in looks in their fixed order; built once, on first use
    // from any thread, and never changed.
    static const std::vector<LUTBuiltinLook>& builtinLooks();
    // The row with this id (a linear search), or null.
    static const LUTBuiltinLook* builtinLook(QStringView id);

    // Where the canonical files of the built-in looks are found at run time.
    static QString builtinLookFolder();

    // Why a built-in look's table could not be had: no such look or no such
    // file (code `notFound`), or the decoder's refusal of the file.
    using LoadError = std::variant<platform::FileError, LUTCanonicalError>;
    // Reads the built-in look's canonical file and decodes it under the
    // look's id. The file is not compared with its digest: the decoder's
    // checks are the only validation. Reads a file: never on the main
    // thread or a frame queue.
    static std::expected<LUTCanonical, LoadError> loadBuiltinCanonical(QStringView id);
    // The same, reading the look files from `folder` in place of the ones
    // compiled in.
    static std::expected<LUTCanonical, LoadError> loadBuiltinCanonical(QStringView id, const QString& folder);

    // The five colours whose renderings through a look make its swatches:
    // a dark shade, a blue, a skin tone, a green and a yellow (8-bit sRGB).
    static constexpr std::array<std::array<int, 3>, 5> swatchReferenceColors = {{
        {16, 34, 58},
        {36, 104, 232},
        {216, 144, 108},
        {48, 192, 80},
        {240, 208, 72},
    }};
    static constexpr float builtinDefaultStrength = 0.78F;

    // Limits shared by every reader of look data; each is held once, by the
    // reader that enforces it.
    static std::span<const int> supportedDimensions() { return LUTCanonical::supportedDimensions(); }
    static constexpr qsizetype largestCubeInput = LUTCubeParser::largestInput;
    static constexpr qsizetype longestCubeLine = LUTCubeParser::longestLine;
    static constexpr qsizetype mostCubeLines = LUTCubeParser::mostLines;
    static constexpr float largestValueMagnitude = LUTCanonical::largestMagnitude;
    static constexpr float smallestDomainSpan = LUTCanonical::smallestDomainSpan;
};

}  // namespace framewell
