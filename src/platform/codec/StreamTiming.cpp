#include "platform/codec/StreamTiming.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace framewell::platform::ffmpeg {

namespace {

bool usable(AVRational rate) { return rate.num > 0 && rate.den > 0; }

// Used when a time base is not 1/n: fine enough for any frame or sample.
constexpr std::int32_t fallbackTimescale = 90000 * 1000;

}  // namespace

AVRational exactFrameRate(const AVStream& stream) {
    const AVRational real = stream.r_frame_rate;
    const AVRational average = stream.avg_frame_rate;
    if (usable(real) && usable(average)) {
        const double ratio = av_q2d(average) / av_q2d(real);
        if (std::fabs(ratio - 1.0) < 0.01) {
            return av_make_q(real.num, real.den);
        }
        return average;  // a variable rate: the average is the nominal one
    }
    if (usable(average)) {
        return average;
    }
    if (usable(real)) {
        return real;
    }
    return {0, 1};
}

MediaTime mediaTime(std::int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE || !usable(timeBase)) {
        return MediaTime::invalid();
    }
    if (timeBase.num == 1) {
        return {timestamp, timeBase.den};
    }
    return {av_rescale_q(timestamp, timeBase, AVRational{1, fallbackTimescale}), fallbackTimescale};
}

int displayRotation(const AVStream& stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(counterClockwise)) {
        return 0;
    }
    const int quarterTurns = static_cast<int>(std::lround(-counterClockwise / 90.0));
    return ((quarterTurns % 4) + 4) % 4 * 90;
}

}  // namespace framewell::platform::ffmpeg
