#include "imaging/looks/LUTCanonical.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace framewell {

namespace {

constexpr char magic[8] = {'R', 'V', 'L', 'U', 'T', '1', '\0', '\0'};
constexpr quint16 formatVersion = 1;

constexpr std::array<int, 5> dimensions = {16, 17, 32, 33, 64};

float readFloat(const char* at) {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(at));
}

void appendFloat(QByteArray& out, float value) {
    char bytes[4];
    qToLittleEndian<quint32>(std::bit_cast<quint32>(value), bytes);
    out.append(bytes, 4);
}

void appendUInt16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian<quint16>(value, bytes);
    out.append(bytes, 2);
}

// Red, then green, then blue: the first component that is not finite or
// too large decides.
std::optional<LUTCanonicalError> checkComponents(const LUTCanonical::Color& color) {
    for (const float component : {color.red, color.green, color.blue}) {
        if (!std::isfinite(component))
            return LUTCanonicalError::of(LUTCanonicalError::Case::nonFiniteValue);
        if (std::fabs(component) > LUTCanonical::largestMagnitude)
            return LUTCanonicalError::of(LUTCanonicalError::Case::valueOutOfRange);
    }
    return std::nullopt;
}

LUTCanonical::Color readColor(const char* at) {
    return {readFloat(at), readFloat(at + 4), readFloat(at + 8)};
}

}  // namespace

std::span<const int> LUTCanonical::supportedDimensions() {
    return dimensions;
}

bool LUTCanonical::isSupportedDimension(qint64 dimension) {
    return std::find(dimensions.begin(), dimensions.end(), dimension) != dimensions.end();
}

qsizetype LUTCanonical::maximumEncodedLength() {
    static const qsizetype length = encodedLength(*std::max_element(dimensions.begin(), dimensions.end()));
    return length;
}

float LUTCanonical::skinSmoothingAmount(std::optional<QStringView> lookID) {
    if (!lookID)
        return 0;
    struct Amount {
        QStringView id;
        float amount;
    };
    static constexpr Amount amounts[] = {
        {u"live.skin-natural", 0.28F},   {u"live.beauty-soft", 0.60F},  {u"live.fair-skin-balance", 0.40F},
        {u"live.deep-skin-balance", 0.28F}, {u"live.lowlight-face", 0.48F}, {u"live.outdoor-host", 0.20F},
    };
    for (const auto& entry : amounts) {
        if (*lookID == entry.id)
            return entry.amount;
    }
    return 0;
}

std::expected<LUTCanonical, LUTCanonicalError> LUTCanonical::decode(QByteArrayView data,
                                                                    std::optional<QStringView> lookID) {
    using Case = LUTCanonicalError::Case;
    const float skin = skinSmoothingAmount(lookID);
    if (data.size() < headerLength)
        return std::unexpected(LUTCanonicalError::of(Case::truncated));
    // The ceiling comes before anything is read, so oversized input costs nothing.
    if (data.size() > maximumEncodedLength())
        return std::unexpected(LUTCanonicalError::of(Case::invalidLength));
    const char* bytes = data.data();
    if (std::memcmp(bytes, magic, sizeof magic) != 0)
        return std::unexpected(LUTCanonicalError::of(Case::invalidMagic));
    const quint16 version = qFromLittleEndian<quint16>(bytes + 8);
    if (version != formatVersion)
        return std::unexpected(LUTCanonicalError::unsupportedVersion(version));
    const quint16 dimension = qFromLittleEndian<quint16>(bytes + 10);
    if (!isSupportedDimension(dimension))
        return std::unexpected(LUTCanonicalError::unsupportedDimension(dimension));
    if (data.size() != encodedLength(dimension))
        return std::unexpected(LUTCanonicalError::of(Case::invalidLength));

    auto storage = std::make_shared<Storage>();
    storage->skinSmoothingAmount = skin;
    storage->dimension = dimension;
    storage->domainMinimum = readColor(bytes + 12);
    if (auto error = checkComponents(storage->domainMinimum))
        return std::unexpected(*error);
    storage->domainMaximum = readColor(bytes + 24);
    if (auto error = checkComponents(storage->domainMaximum))
        return std::unexpected(*error);
    if (!hasUsableSpan(storage->domainMinimum, storage->domainMaximum))
        return std::unexpected(LUTCanonicalError::of(Case::invalidDomain));

    const qsizetype count = qsizetype{dimension} * dimension * dimension;
    storage->values.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const Color color = readColor(bytes + headerLength + entryLength * i);
        if (auto error = checkComponents(color))
            return std::unexpected(*error);
        storage->values.push_back(color);
    }
    return LUTCanonical(std::move(storage));
}

bool LUTCanonical::hasUsableSpan(Color domainMinimum, Color domainMaximum) {
    // Written as "not below" so the comparison is the one consumers rely on.
    return !(domainMaximum.red - domainMinimum.red < smallestDomainSpan) &&
           !(domainMaximum.green - domainMinimum.green < smallestDomainSpan) &&
           !(domainMaximum.blue - domainMinimum.blue < smallestDomainSpan);
}

QByteArray LUTCanonical::encodedHeader(quint16 dimension, Color domainMinimum, Color domainMaximum) {
    QByteArray out;
    out.reserve(headerLength);
    out.append(magic, sizeof magic);
    appendUInt16(out, formatVersion);
    appendUInt16(out, dimension);
    appendEntry(out, domainMinimum);
    appendEntry(out, domainMaximum);
    return out;
}

void LUTCanonical::appendEntry(QByteArray& out, Color color) {
    appendFloat(out, color.red);
    appendFloat(out, color.green);
    appendFloat(out, color.blue);
}

QByteArray LUTCanonical::encoded() const {
    const Storage& s = *storage_;
    QByteArray out = encodedHeader(static_cast<quint16>(s.dimension), s.domainMinimum, s.domainMaximum);
    out.reserve(headerLength + entryLength * static_cast<qsizetype>(s.values.size()));
    for (const Color& color : s.values)
        appendEntry(out, color);
    return out;
}

QByteArray LUTCanonical::colorCubeData() const {
    const auto& values = storage_->values;
    QByteArray out(static_cast<qsizetype>(values.size()) * 4 * qsizetype{sizeof(float)}, Qt::Uninitialized);
    char* at = out.data();
    for (const Color& color : values) {
        const float rgba[4] = {color.red, color.green, color.blue, 1.0F};
        std::memcpy(at, rgba, sizeof rgba);
        at += sizeof rgba;
    }
    return out;
}

bool LUTCanonical::operator==(const LUTCanonical& other) const {
    const Storage& a = *storage_;
    const Storage& b = *other.storage_;
    if (a.skinSmoothingAmount != b.skinSmoothingAmount || a.dimension != b.dimension ||
        a.domainMinimum != b.domainMinimum || a.domainMaximum != b.domainMaximum)
        return false;
    // A shared table is equal to itself: no entry can be NaN.
    return storage_ == other.storage_ || a.values == b.values;
}

}  // namespace framewell
