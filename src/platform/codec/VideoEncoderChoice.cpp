#include "platform/codec/VideoEncoderChoice.h"

#include "platform/codec/FFmpegHandles.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <QDir>
#include <QFile>

#include <mutex>

namespace framewell::platform {

namespace {

// Small enough to open fast, large enough for every driver's minimum.
constexpr int kProbeWidth = 320;
constexpr int kProbeHeight = 240;
// Surfaces in flight: the encoder's references plus a few being uploaded.
constexpr int kSurfacePoolSize = 16;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

std::mutex probeMutex;
std::function<HardwareEncoderSupport()> replacementProbe;

bool encoderOpens(const char* name, AVBufferRef* device) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (encoder == nullptr) return false;
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(encoder));
    if (!context) return false;
    context->width = kProbeWidth;
    context->height = kProbeHeight;
    context->time_base = AVRational{1, 30};
    context->framerate = AVRational{30, 1};
    context->bit_rate = 1'000'000;
    context->max_b_frames = 0;
    return attachVaapiFrames(context.get(), device) && avcodec_open2(context.get(), encoder, nullptr) >= 0;
}

}  // namespace

QString softwareVideoEncoder(MovieVideoCodec codec) {
    switch (codec) {
    case MovieVideoCodec::h264: return QStringLiteral("libx264");
    case MovieVideoCodec::hevc: return QStringLiteral("libx265");
    case MovieVideoCodec::proRes: return QStringLiteral("prores_ks");
    }
    return QStringLiteral("libx264");
}

QString chooseVideoEncoder(MovieVideoCodec codec, bool preferHardware, const HardwareEncoderSupport& support) {
    if (preferHardware && !support.renderNode.isEmpty()) {
        if (codec == MovieVideoCodec::h264 && support.h264) return QStringLiteral("h264_vaapi");
        if (codec == MovieVideoCodec::hevc && support.hevc) return QStringLiteral("hevc_vaapi");
    }
    return softwareVideoEncoder(codec);
}

bool isHardwareVideoEncoder(const QString& encoderName) { return encoderName.endsWith(QLatin1String("_vaapi")); }

AVBufferRef* openVaapiDevice(const QString& renderNode) {
    AVBufferRef* device = nullptr;
    const QByteArray node = QFile::encodeName(renderNode);
    if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.constData(), nullptr, 0) < 0) return nullptr;
    return device;
}

bool attachVaapiFrames(AVCodecContext* context, AVBufferRef* device) {
    BufferPtr frames(av_hwframe_ctx_alloc(device));
    if (!frames) return false;
    auto* description = reinterpret_cast<AVHWFramesContext*>(frames->data);
    description->format = AV_PIX_FMT_VAAPI;
    description->sw_format = AV_PIX_FMT_NV12;
    description->width = context->width;
    description->height = context->height;
    description->initial_pool_size = kSurfacePoolSize;
    if (av_hwframe_ctx_init(frames.get()) < 0) return false;
    context->pix_fmt = AV_PIX_FMT_VAAPI;
    av_buffer_unref(&context->hw_frames_ctx);
    context->hw_frames_ctx = frames.release();
    return true;
}

HardwareEncoderSupport probeHardwareEncoders() {
    const QDir dri(QStringLiteral("/dev/dri"));
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : nodes) {
        const QString node = dri.filePath(name);
        BufferPtr device(openVaapiDevice(node));
        if (!device) continue;
        HardwareEncoderSupport support;
        support.h264 = encoderOpens("h264_vaapi", device.get());
        support.hevc = encoderOpens("hevc_vaapi", device.get());
        if (support.h264 || support.hevc) {
            support.renderNode = node;
            return support;
        }
    }
    return {};
}

HardwareEncoderSupport hardwareEncoderSupport() {
    {
        const std::lock_guard lock(probeMutex);
        if (replacementProbe) return replacementProbe();
    }
    static std::once_flag probed;
    static HardwareEncoderSupport found;
    std::call_once(probed, [] { found = probeHardwareEncoders(); });
    return found;
}

void setHardwareEncoderProbe(std::function<HardwareEncoderSupport()> probe) {
    const std::lock_guard lock(probeMutex);
    replacementProbe = std::move(probe);
}

}  // namespace framewell::platform
