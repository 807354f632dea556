#pragma once

#include "platform/codec/FFmpegHandles.h"

#include <QString>

namespace framewell::platform::ffmpeg {

// Opens a local QuickTime/MPEG-4 movie for reading and reads its stream
// information; null when it is missing, unreadable or not such a movie. Only
// the file protocol and the movie demuxer are allowed, the path is pinned to
// the file protocol and data references to other files are never followed,
// so a file from outside can never make us read anything but itself.
FormatContextPtr openLocalMovie(const QString& moviePath);

}  // namespace framewell::platform::ffmpeg
