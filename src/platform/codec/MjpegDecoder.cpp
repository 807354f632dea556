#include "platform/codec/MjpegDecoder.h"

#include "platform/codec/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace framewell::platform {

struct MjpegDecoder::Impl {
    ffmpeg::CodecContextPtr codec;
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    ffmpeg::FramePtr frame{av_frame_alloc()};
    SwsContext* scaler = nullptr;
    struct ScalerKey {
        int sourceWidth, sourceHeight, sourceFormat, sourceFullRange, width, height;
        friend bool operator==(const ScalerKey&, const ScalerKey&) = default;
    } scalerKey{};
    std::vector<std::uint8_t> packetData;  // the picture plus the zeroed padding the decoder reads past its end

    Impl() {
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!decoder || !packet || !frame) return;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec) return;
        // One picture in, one picture out: no frame threading, which would
        // hold pictures back.
        codec->thread_count = 1;
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0) codec.reset();
    }
    ~Impl() { sws_freeContext(scaler); }

    // The ranges are given before the scaler is set up: a range given
    // afterwards is ignored by the copy-only path the library picks for
    // same-size 4:2:0 pictures.
    bool ensureScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, bool sourceFullRange, int width,
                      int height) {
        const ScalerKey key{sourceWidth, sourceHeight, int(sourceFormat), sourceFullRange ? 1 : 0, width, height};
        if (scaler && key == scalerKey) return true;
        sws_freeContext(scaler);
        scaler = sws_alloc_context();
        if (!scaler) return false;
        const bool configured =
            av_opt_set_int(scaler, "srcw", sourceWidth, 0) >= 0 &&
            av_opt_set_int(scaler, "srch", sourceHeight, 0) >= 0 &&
            av_opt_set_int(scaler, "src_format", sourceFormat, 0) >= 0 &&
            av_opt_set_int(scaler, "src_range", key.sourceFullRange, 0) >= 0 &&
            av_opt_set_int(scaler, "dstw", width, 0) >= 0 && av_opt_set_int(scaler, "dsth", height, 0) >= 0 &&
            av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_NV12, 0) >= 0 &&
            av_opt_set_int(scaler, "dst_range", 0, 0) >= 0 && av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0) >= 0;
        if (!configured || sws_init_context(scaler, nullptr, nullptr) < 0) {
            sws_freeContext(scaler);
            scaler = nullptr;
            return false;
        }
        // JPEG pictures carry BT.601 colour, and so does the output.
        const int* const bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, bt601, key.sourceFullRange, bt601, 0, 0, 1 << 16, 1 << 16);
        scalerKey = key;
        return true;
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

MjpegDecoder::MjpegDecoder() : impl_(std::make_unique<Impl>()) {}
MjpegDecoder::~MjpegDecoder() = default;

bool MjpegDecoder::isValid() const { return impl_->codec != nullptr; }

std::optional<QSize> MjpegDecoder::decode(std::span<const std::byte> jpeg, PixelBuffer& destination) {
    if (!isValid() || jpeg.empty() || destination.format() != PixelFormat::nv12 || destination.planeCount() != 2 ||
        jpeg.size() > std::size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return std::nullopt;
    }
    Impl& d = *impl_;

    // Grows to the largest picture seen, then stays.
    const std::size_t padded = jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    if (d.packetData.size() < padded) d.packetData.resize(padded);
    std::memcpy(d.packetData.data(), jpeg.data(), jpeg.size());
    std::memset(d.packetData.data() + jpeg.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);

    av_packet_unref(d.packet.get());
    d.packet->data = d.packetData.data();
    d.packet->size = int(jpeg.size());
    const int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
    d.packet->data = nullptr;
    d.packet->size = 0;
    if (sent < 0) return std::nullopt;

    av_frame_unref(d.frame.get());
    if (avcodec_receive_frame(d.codec.get(), d.frame.get()) < 0) return std::nullopt;
    const AVFrame& picture = *d.frame;
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;

    bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat sourceFormat = ffmpeg::plainLayout(static_cast<AVPixelFormat>(picture.format), fullRange);
    if (!d.ensureScaler(picture.width, picture.height, sourceFormat, fullRange, destination.width(),
                        destination.height())) {
        return std::nullopt;
    }

    std::uint8_t* const planes[4] = {reinterpret_cast<std::uint8_t*>(destination.plane(0).data),
                                     reinterpret_cast<std::uint8_t*>(destination.plane(1).data), nullptr, nullptr};
    const int strides[4] = {int(destination.plane(0).bytesPerRow), int(destination.plane(1).bytesPerRow), 0, 0};
    if (sws_scale(d.scaler, picture.data, picture.linesize, 0, picture.height, planes, strides) !=
        destination.height()) {
        return std::nullopt;
    }
    return QSize(picture.width, picture.height);
}

}  // namespace framewell::platform
