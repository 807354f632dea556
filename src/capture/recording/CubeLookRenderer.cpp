#include "capture/recording/CubeLookRenderer.h"

#include "platform/FileOps.h"
#include "platform/media/PixelBuffer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace framewell {

namespace {

// Frames with at least this many pixels are shared out over a few threads.
constexpr int parallelPixels = 1280 * 720;
constexpr unsigned maximumThreads = 4;

// Video-range YCbCr <-> RGB for one matrix, as tables over the 8-bit codes so
// that the per-pixel work is additions and multiplications only.
struct Conversion {
    std::array<float, 256> luma{};   // Y code -> Y' (0...1)
    std::array<float, 256> crToR{};  // Cr code -> R - Y'
    std::array<float, 256> crToG{};  // Cr code -> its part of G - Y'
    std::array<float, 256> cbToG{};  // Cb code -> its part of G - Y'
    std::array<float, 256> cbToB{};  // Cb code -> B - Y'
    float kr = 0;
    float kg = 0;
    float kb = 0;
    float cbScale = 0;  // (B - Y') -> Cb code offset
    float crScale = 0;  // (R - Y') -> Cr code offset

    Conversion(float red, float blue) : kr(red), kg(1.0F - red - blue), kb(blue) {
        for (int code = 0; code < 256; ++code) {
            const auto index = static_cast<std::size_t>(code);
            const float chroma = (static_cast<float>(code) - 128.0F) / 224.0F;
            luma[index] = (static_cast<float>(code) - 16.0F) / 219.0F;
            crToR[index] = 2.0F * (1.0F - kr) * chroma;
            cbToB[index] = 2.0F * (1.0F - kb) * chroma;
            crToG[index] = -2.0F * kr * (1.0F - kr) / kg * chroma;
            cbToG[index] = -2.0F * kb * (1.0F - kb) / kg * chroma;
        }
        cbScale = 224.0F / (2.0F * (1.0F - kb));
        crScale = 224.0F / (2.0F * (1.0F - kr));
    }
};

// Frames of 720 lines and more are HD video (BT.709), smaller ones SD (BT.601).
const Conversion& conversionFor(int height) {
    static const Conversion hd(0.2126F, 0.0722F);
    static const Conversion sd(0.299F, 0.114F);
    return height >= 720 ? hd : sd;
}

// Clamps to [0, high]; NaN (an overflowing table or a hairline domain makes
// one) becomes 0, as converting it to an integer would be undefined.
float clampFrom0(float value, float high) { return value > 0.0F ? std::min(value, high) : 0.0F; }

float clamp01(float value) { return clampFrom0(value, 1.0F); }

std::uint8_t code(float value) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value + 0.5F), 0, 255));
}

class CubeLookEffect final : public OutputLookEffect {
public:
    explicit CubeLookEffect(CubeLUT lut) : lut_(std::move(lut)), last_(static_cast<float>(lut_.size - 1)) {
        for (std::size_t c = 0; c < 3; ++c) {
            scale_[c] = last_ / (lut_.domainMax[c] - lut_.domainMin[c]);
        }
    }

    bool apply(platform::PixelBuffer& frame, float strength) const override {
        if (frame.format() != platform::PixelFormat::nv12 || frame.planeCount() != 2 || !std::isfinite(strength)) {
            return false;
        }
        if (strength <= 0.0F) {
            return true;
        }
        strength = std::min(strength, 1.0F);
        const int blockRows = (frame.height() + 1) / 2;
        if (frame.width() <= 0 || blockRows <= 0 || frame.plane(1).height < blockRows ||
            frame.plane(1).width < (frame.width() + 1) / 2) {
            return false;
        }
        const Conversion& conversion = conversionFor(frame.height());
        const unsigned threads =
            frame.width() * frame.height() >= parallelPixels
                ? std::clamp(std::thread::hardware_concurrency(), 1U, maximumThreads)
                : 1U;
        if (threads == 1) {
            applyRows(frame, 0, blockRows, strength, conversion);
            return true;
        }
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        const int band = (blockRows + static_cast<int>(threads) - 1) / static_cast<int>(threads);
        for (unsigned i = 1; i < threads; ++i) {
            const int begin = static_cast<int>(i) * band;
            const int end = std::min(blockRows, begin + band);
            if (begin >= end) {
                continue;
            }
            try {
                workers.emplace_back([&, begin, end] { applyRows(frame, begin, end, strength, conversion); });
            } catch (const std::system_error&) {
                applyRows(frame, begin, end, strength, conversion);  // no thread to spare: do it here
            }
        }
        applyRows(frame, 0, std::min(blockRows, band), strength, conversion);
        return true;  // the workers join on leaving
    }

private:
    const float* entry(int r, int g, int b) const {
        return &lut_.table[3 * static_cast<std::size_t>(r + lut_.size * (g + lut_.size * b))];
    }

    // Tetrahedral interpolation (as FFmpeg's lut3d filter does by default).
    void lookup(const float (&in)[3], float (&out)[3]) const {
        float s[3];
        int prev[3];
        int next[3];
        float d[3];
        for (std::size_t c = 0; c < 3; ++c) {
            s[c] = clampFrom0((in[c] - lut_.domainMin[c]) * scale_[c], last_);
            prev[c] = static_cast<int>(s[c]);
            next[c] = std::min(prev[c] + 1, lut_.size - 1);
            d[c] = s[c] - static_cast<float>(prev[c]);
        }
        const float* c000 = entry(prev[0], prev[1], prev[2]);
        const float* c111 = entry(next[0], next[1], next[2]);
        const float* a = nullptr;
        const float* b = nullptr;
        float w0 = 0;  // weights of c000, a, b, c111
        float w1 = 0;
        float w2 = 0;
        float w3 = 0;
        const float dr = d[0];
        const float dg = d[1];
        const float db = d[2];
        if (dr > dg) {
            if (dg > db) {
                a = entry(next[0], prev[1], prev[2]);
                b = entry(next[0], next[1], prev[2]);
                w0 = 1 - dr, w1 = dr - dg, w2 = dg - db, w3 = db;
            } else if (dr > db) {
                a = entry(next[0], prev[1], prev[2]);
                b = entry(next[0], prev[1], next[2]);
                w0 = 1 - dr, w1 = dr - db, w2 = db - dg, w3 = dg;
            } else {
                a = entry(prev[0], prev[1], next[2]);
                b = entry(next[0], prev[1], next[2]);
                w0 = 1 - db, w1 = db - dr, w2 = dr - dg, w3 = dg;
            }
        } else {
            if (db > dg) {
                a = entry(prev[0], prev[1], next[2]);
                b = entry(prev[0], next[1], next[2]);
                w0 = 1 - db, w1 = db - dg, w2 = dg - dr, w3 = dr;
            } else if (db > dr) {
                a = entry(prev[0], next[1], prev[2]);
                b = entry(prev[0], next[1], next[2]);
                w0 = 1 - dg, w1 = dg - db, w2 = db - dr, w3 = dr;
            } else {
                a = entry(prev[0], next[1], prev[2]);
                b = entry(next[0], next[1], prev[2]);
                w0 = 1 - dg, w1 = dg - dr, w2 = dr - db, w3 = db;
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            out[c] = w0 * c000[c] + w1 * a[c] + w2 * b[c] + w3 * c111[c];
        }
    }

    // Block rows [begin, end): each 2x2 block shares one Cb/Cr pair.
    void applyRows(platform::PixelBuffer& frame, int begin, int end, float strength,
                   const Conversion& k) const {
        platform::PixelBuffer::Plane& lumaPlane = frame.plane(0);
        platform::PixelBuffer::Plane& chromaPlane = frame.plane(1);
        const int width = frame.width();
        const int height = frame.height();
        const int blockColumns = (width + 1) / 2;
        for (int by = begin; by < end; ++by) {
            auto* chromaRow = reinterpret_cast<std::uint8_t*>(chromaPlane.data) +
                              static_cast<std::size_t>(by) * chromaPlane.bytesPerRow;
            const int rows = std::min(2, height - 2 * by);
            for (int bx = 0; bx < blockColumns; ++bx) {
                std::uint8_t& cbCode = chromaRow[2 * bx];
                std::uint8_t& crCode = chromaRow[2 * bx + 1];
                const float rOffset = k.crToR[crCode];
                const float gOffset = k.crToG[crCode] + k.cbToG[cbCode];
                const float bOffset = k.cbToB[cbCode];
                const int columns = std::min(2, width - 2 * bx);
                float cbSum = 0;
                float crSum = 0;
                for (int dy = 0; dy < rows; ++dy) {
                    auto* lumaRow = reinterpret_cast<std::uint8_t*>(lumaPlane.data) +
                                    static_cast<std::size_t>(2 * by + dy) * lumaPlane.bytesPerRow;
                    for (int dx = 0; dx < columns; ++dx) {
                        std::uint8_t& y = lumaRow[2 * bx + dx];
                        const float yn = k.luma[y];
                        const float original[3] = {clamp01(yn + rOffset), clamp01(yn + gOffset),
                                                   clamp01(yn + bOffset)};
                        float looked[3];
                        lookup(original, looked);
                        float mixed[3];
                        for (std::size_t c = 0; c < 3; ++c) {
                            mixed[c] = clamp01(original[c] + (looked[c] - original[c]) * strength);
                        }
                        const float lumaOut = k.kr * mixed[0] + k.kg * mixed[1] + k.kb * mixed[2];
                        y = code(16.0F + 219.0F * lumaOut);
                        cbSum += mixed[2] - lumaOut;
                        crSum += mixed[0] - lumaOut;
                    }
                }
                const float count = static_cast<float>(rows * columns);
                cbCode = code(128.0F + k.cbScale * cbSum / count);
                crCode = code(128.0F + k.crScale * crSum / count);
            }
        }
    }

    CubeLUT lut_;
    float last_;
    std::array<float, 3> scale_{};
};

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits `text` at blanks and tabs.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
            ++end;
        }
        if (end > at) {
            out.push_back(text.substr(at, end - at));
        }
        at = end;
    }
    return out;
}

// One finite number, the whole field.
std::optional<float> number(std::string_view field) {
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    float value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Three finite numbers, the whole line.
bool triple(std::string_view line, float* out) {
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() != 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<float> value = number(parts[i]);
        if (!value) {
            return false;
        }
        out[i] = *value;
    }
    return true;
}

QString lineError(const char* what, int line) {
    return QStringLiteral("%1 on line %2").arg(QLatin1String(what)).arg(line);
}

}  // namespace

std::expected<CubeLUT, QString> CubeLookRenderer::parse(const QByteArray& text) {
    CubeLUT lut;
    std::size_t expected = 0;
    std::size_t values = 0;
    bool dataStarted = false;
    int lineNumber = 0;
    const std::string_view all(text.constData(), static_cast<std::size_t>(text.size()));
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view line = trimmed(all.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const char first = line.front();
        const bool isData = (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
        if (isData) {
            if (lut.size == 0) {
                return std::unexpected(lineError("table data before LUT_3D_SIZE", lineNumber));
            }
            if (values == expected) {
                return std::unexpected(lineError("more table entries than LUT_3D_SIZE states", lineNumber));
            }
            float entry[3];
            if (!triple(line, entry)) {
                return std::unexpected(lineError("malformed table entry", lineNumber));
            }
            lut.table.insert(lut.table.end(), entry, entry + 3);
            ++values;
            dataStarted = true;
            continue;
        }
        if (dataStarted) {
            return std::unexpected(lineError("keyword after the table data", lineNumber));
        }
        const std::vector<std::string_view> parts = fields(line);
        const std::string_view keyword = parts.front();
        if (keyword == "TITLE") {
            std::string_view title = trimmed(line.substr(keyword.size()));
            if (title.size() >= 2 && title.front() == '"' && title.back() == '"') {
                title = title.substr(1, title.size() - 2);
            }
            lut.title = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        } else if (keyword == "LUT_3D_SIZE") {
            const std::optional<float> size = parts.size() == 2 ? number(parts[1]) : std::nullopt;
            if (lut.size != 0 || !size || *size != std::floor(*size) || *size < 2.0F ||
                *size > static_cast<float>(maximumSize)) {
                return std::unexpected(lineError("LUT_3D_SIZE must be one whole number from 2 to 128", lineNumber));
            }
            lut.size = static_cast<int>(*size);
            expected = static_cast<std::size_t>(lut.size) * static_cast<std::size_t>(lut.size) *
                       static_cast<std::size_t>(lut.size);
            // Room for what the rest of the text can hold at most ("0 0 0"
            // and a line end per entry): a size line alone allocates little.
            const std::size_t possible = (all.size() - std::min(at, all.size()) + 1) / 6;
            lut.table.reserve(3 * std::min(expected, possible));
        } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            float bounds[3];
            if (!triple(trimmed(line.substr(keyword.size())), bounds)) {
                return std::unexpected(lineError("malformed domain", lineNumber));
            }
            std::array<float, 3>& target = keyword == "DOMAIN_MIN" ? lut.domainMin : lut.domainMax;
            std::copy(bounds, bounds + 3, target.begin());
        } else if (keyword == "LUT_3D_INPUT_RANGE") {
            const std::optional<float> low = parts.size() == 3 ? number(parts[1]) : std::nullopt;
            const std::optional<float> high = parts.size() == 3 ? number(parts[2]) : std::nullopt;
            if (!low || !high) {
                return std::unexpected(lineError("malformed input range", lineNumber));
            }
            lut.domainMin.fill(*low);
            lut.domainMax.fill(*high);
        } else if (keyword == "LUT_1D_SIZE") {
            return std::unexpected(lineError("1D tables are not supported", lineNumber));
        } else if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
            return std::unexpected(lineError("unexpected text", lineNumber));
        }
        // Other keywords (LUT_1D_INPUT_RANGE, vendor flags) change nothing here.
    }
    if (lut.size == 0) {
        return std::unexpected(QStringLiteral("no LUT_3D_SIZE"));
    }
    if (values != expected) {
        return std::unexpected(QStringLiteral("%1 table entries where LUT_3D_SIZE %2 needs %3")
                                   .arg(values)
                                   .arg(lut.size)
                                   .arg(expected));
    }
    for (std::size_t c = 0; c < 3; ++c) {
        if (!(lut.domainMin[c] < lut.domainMax[c])) {
            return std::unexpected(QStringLiteral("empty domain"));
        }
    }
    return lut;
}

std::expected<CubeLUT, QString> CubeLookRenderer::load(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return std::unexpected(QStringLiteral("the LUT is not named by an absolute path"));
    }
    if (!name.endsWith(QLatin1String(".cube"), Qt::CaseInsensitive)) {
        return std::unexpected(QStringLiteral("not a .cube file: ") + name);
    }
    // A symlink to the LUT is followed once here; the read below then refuses
    // anything but a regular file at the resolved path.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) {
        return std::unexpected(QStringLiteral("LUT file not found: ") + name);
    }
    if (const auto size = platform::files::fileSize(resolved); size && *size > maximumFileBytes) {
        return std::unexpected(QStringLiteral("LUT file too large: ") + name);
    }
    const auto bytes = platform::files::readRegularFile(resolved);
    if (!bytes) {
        return std::unexpected(QStringLiteral("LUT file cannot be read: ") + name);
    }
    if (bytes->size() > maximumFileBytes) {
        return std::unexpected(QStringLiteral("LUT file too large: ") + name);
    }
    auto lut = parse(*bytes);
    if (!lut) {
        return std::unexpected(name + QStringLiteral(": ") + lut.error());
    }
    return lut;
}

std::shared_ptr<const OutputLookEffect> CubeLookRenderer::effectFor(CubeLUT lut) {
    return std::make_shared<CubeLookEffect>(std::move(lut));
}

std::expected<std::shared_ptr<const OutputLookEffect>, QString> CubeLookRenderer::makeEffect(
    const QString& canonical) const {
    auto lut = load(canonical);
    if (!lut) {
        return std::unexpected(lut.error());
    }
    return effectFor(std::move(*lut));
}

}  // namespace framewell
