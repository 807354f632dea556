#include "platform/codec/MjpegDecoder.h"

#include "platform/codec/FFmpegColorimetry.h"
#include "platform/codec/FFmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace framewell::platform {

namespace {

// Full-range (JPEG) samples to video range, exactly rounded: luma 0...255 to
// 16...235, chroma 0...255 to 16...240 around 128. x / 255 for x below 65536
// is (x + 1 + (x >> 8)) >> 8.
inline std::uint8_t divideBy255(unsigned x) { return std::uint8_t((x + 1 + (x >> 8)) >> 8); }
inline std::uint8_t lumaToVideoRange(unsigned y) { return divideBy255(y * 219 + 16 * 255 + 127); }
inline std::uint8_t chromaToVideoRange(unsigned c) { return divideBy255(c * 224 + 16 * 255 + 127); }

// Writes a same-size planar 4:2:0 or 4:2:2 picture into NV12: luma row by
// row, chroma interleaved (a 4:2:2 picture's two chroma rows per output row
// averaged), mapped to video range when the picture is full range. Much
// cheaper than the general scaler, which the common camera pictures would
// otherwise go through at full cost.
template <bool fullRange>
void planarToNv12(const AVFrame& picture, bool chromaRowPerLumaRow, PixelBuffer& destination) {
    const int width = picture.width;
    const int height = picture.height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    PixelBuffer::Plane& luma = destination.plane(0);
    PixelBuffer::Plane& chroma = destination.plane(1);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = picture.data[0] + std::ptrdiff_t(y) * picture.linesize[0];
        auto* out = reinterpret_cast<std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        if constexpr (fullRange) {
            for (int x = 0; x < width; ++x) out[x] = lumaToVideoRange(in[x]);
        } else {
            std::memcpy(out, in, std::size_t(width));
        }
    }
    for (int y = 0; y < chromaRows; ++y) {
        auto* out = reinterpret_cast<std::uint8_t*>(chroma.data + std::size_t(y) * chroma.bytesPerRow);
        // A 4:2:2 picture's chroma rows pair up; an odd last row stands alone.
        const int first = chromaRowPerLumaRow ? 2 * y : y;
        const int second = chromaRowPerLumaRow ? std::min(2 * y + 1, height - 1) : y;
        const std::uint8_t* cb0 = picture.data[1] + std::ptrdiff_t(first) * picture.linesize[1];
        const std::uint8_t* cb1 = picture.data[1] + std::ptrdiff_t(second) * picture.linesize[1];
        const std::uint8_t* cr0 = picture.data[2] + std::ptrdiff_t(first) * picture.linesize[2];
        const std::uint8_t* cr1 = picture.data[2] + std::ptrdiff_t(second) * picture.linesize[2];
        for (int x = 0; x < chromaWidth; ++x) {
            const unsigned cb = (unsigned(cb0[x]) + cb1[x] + 1) >> 1;
            const unsigned cr = (unsigned(cr0[x]) + cr1[x] + 1) >> 1;
            if constexpr (fullRange) {
                out[2 * x] = chromaToVideoRange(cb);
                out[2 * x + 1] = chromaToVideoRange(cr);
            } else {
                out[2 * x] = std::uint8_t(cb);
                out[2 * x + 1] = std::uint8_t(cr);
            }
        }
    }
}

// Whether `planarToNv12` can take the picture as it is: 4:2:0 or 4:2:2 at
// the destination's size. `chromaRowPerLumaRow` tells which.
bool convertsDirectly(const AVFrame& picture, AVPixelFormat layout, const PixelBuffer& destination,
                      bool& chromaRowPerLumaRow) {
    if (picture.width != destination.width() || picture.height != destination.height()) return false;
    if (layout != AV_PIX_FMT_YUV420P && layout != AV_PIX_FMT_YUV422P) return false;
    chromaRowPerLumaRow = layout == AV_PIX_FMT_YUV422P;
    const auto chromaWidth = std::size_t((picture.width + 1) / 2);
    return destination.plane(0).bytesPerRow >= std::size_t(picture.width) &&
           destination.plane(1).bytesPerRow >= 2 * chromaWidth && destination.plane(0).height >= picture.height &&
           destination.plane(1).height >= (picture.height + 1) / 2 && picture.linesize[0] >= picture.width &&
           picture.linesize[1] >= int(chromaWidth) && picture.linesize[2] >= int(chromaWidth);
}

}  // namespace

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
    // Both routes below keep the matrix (JPEG's is BT.601 unless tagged
    // otherwise) and write video range.
    Colorimetry colorimetry = ffmpeg::colorimetryOf(picture);
    if (colorimetry.matrix == Colorimetry::Matrix::unspecified) colorimetry.matrix = Colorimetry::Matrix::bt601;
    colorimetry.fullRange = false;
    destination.setColorimetry(colorimetry);
    const AVPixelFormat sourceFormat = ffmpeg::plainLayout(static_cast<AVPixelFormat>(picture.format), fullRange);
    if (bool chromaRowPerLumaRow = false; convertsDirectly(picture, sourceFormat, destination, chromaRowPerLumaRow)) {
        if (fullRange) {
            planarToNv12<true>(picture, chromaRowPerLumaRow, destination);
        } else {
            planarToNv12<false>(picture, chromaRowPerLumaRow, destination);
        }
        return QSize(picture.width, picture.height);
    }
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
