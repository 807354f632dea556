#pragma once

// Owning handles for FFmpeg objects, so every exit path frees them. Only the
// platform layer includes this (it pulls in the FFmpeg headers).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/media/PixelBuffer.h"

#include <memory>
#include <optional>

namespace framewell::platform::ffmpeg {

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScaleContextFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct AudioFifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

struct ResampleContextFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
// A context made for writing: closes the file it opened, then frees it.
struct OutputContextCloser {
    void operator()(AVFormatContext* context) const {
        if (context->oformat != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextFreer>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFreer>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFreer>;
using ResampleContextPtr = std::unique_ptr<SwrContext, ResampleContextFreer>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextCloser>;

// The decoders report full-range pictures as the "J" formats; the scaler
// wants the plain layout plus an explicit range, and warns otherwise.
inline AVPixelFormat plainLayout(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

// FFmpeg's name for one of our pixel layouts.
inline std::optional<AVPixelFormat> pixelFormatOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::nv12: return AV_PIX_FMT_NV12;
    case PixelFormat::p010: return AV_PIX_FMT_P010LE;
    case PixelFormat::yuy2: return AV_PIX_FMT_YUYV422;
    case PixelFormat::uyvy: return AV_PIX_FMT_UYVY422;
    case PixelFormat::bgra: return AV_PIX_FMT_BGRA;
    }
    return std::nullopt;
}

}  // namespace framewell::platform::ffmpeg
