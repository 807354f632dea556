#include "capture/engine/AudioTrackSummaryText.h"

#include <cmath>

namespace framewell {

std::optional<QString> audioTrackSummaryText(int channelCount, double sampleRate) {
    if (channelCount < 1 || !std::isfinite(sampleRate) || sampleRate <= 0) {
        return std::nullopt;
    }
    QString rate;
    if (sampleRate >= 1000 && std::fmod(sampleRate, 100.0) == 0) {
        rate = QString::asprintf("%.1f kHz", sampleRate / 1000.0);
        rate.replace(QStringLiteral(".0 kHz"), QStringLiteral(" kHz"));
    } else {
        rate = QString::number(std::llround(sampleRate)) + QStringLiteral(" Hz");
    }
    return rate + QStringLiteral(" \u00B7 ") + QString::number(channelCount) + QStringLiteral(" ch");
}

}  // namespace framewell
