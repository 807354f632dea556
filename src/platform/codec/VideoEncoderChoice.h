#pragma once

#include "platform/codec/MovieWriter.h"

#include <QString>

#include <functional>

struct AVBufferRef;
struct AVCodecContext;

namespace framewell::platform {

// Which VA-API video encoders open on this machine, and on which render node.
struct HardwareEncoderSupport {
    QString renderNode;  // e.g. "/dev/dri/renderD128"; empty when none works
    bool h264 = false;   // h264_vaapi opens there
    bool hevc = false;   // hevc_vaapi opens there

    friend bool operator==(const HardwareEncoderSupport&, const HardwareEncoderSupport&) = default;
};

// The encoder to try first for `codec`: h264_vaapi or hevc_vaapi when
// hardware is preferred and the probe found it working, otherwise libx264 or
// libx265; ProRes always prores_ks (MovieWriter falls back to intra H.264
// when the build lacks it).
QString chooseVideoEncoder(MovieVideoCodec codec, bool preferHardware, const HardwareEncoderSupport& support);
// The software encoder for `codec`, used when a hardware encoder does not open.
QString softwareVideoEncoder(MovieVideoCodec codec);
bool isHardwareVideoEncoder(const QString& encoderName);

// What the machine supports: the probe runs once per process, on the first
// call (it opens devices and encoders: never call this on the main thread).
HardwareEncoderSupport hardwareEncoderSupport();

// The real probe: every /dev/dri/renderD* node in turn, until one opens a
// VA-API device on which h264_vaapi or hevc_vaapi opens for a small frame.
HardwareEncoderSupport probeHardwareEncoders();

// Tests: replaces the probe that hardwareEncoderSupport() answers from (an
// empty function restores the real, cached one).
void setHardwareEncoderProbe(std::function<HardwareEncoderSupport()> probe);

// VA-API plumbing shared by the probe and the writer.
// A VA-API device on `renderNode` (a reference the caller unrefs), or null.
AVBufferRef* openVaapiDevice(const QString& renderNode);
// Gives `context` (its size already set) a pool of NV12 VA-API surfaces on
// `device` and the VA-API pixel format; false when the driver refuses.
bool attachVaapiFrames(AVCodecContext* context, AVBufferRef* device);

}  // namespace framewell::platform
