#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace framewell::test {

// What ffprobe reads from a movie file: the checks the recording tests make
// on every file they write.
struct MovieProbe {
    bool readable = false;  // ffprobe opened and parsed the file
    QString formatName;     // e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    double duration = 0;    // container duration, seconds
    bool hasVideo = false;
    QString videoCodec;  // "h264", "hevc", "prores", ...
    int width = 0;
    int height = 0;
    int videoFrames = 0;        // frames counted by decoding
    double videoStartTime = 0;  // seconds
    QString videoFrameRate;     // r_frame_rate, e.g. "30000/1001"
    bool hasAudio = false;
    QString audioCodec;  // "aac", "pcm_s16le", ...
    int audioSampleRate = 0;
    int audioChannels = 0;
    double audioStartTime = 0;
    QJsonObject raw;  // the whole answer, for anything else

    // The probe of `file`; none when ffprobe is not installed (the caller
    // skips). An unreadable file gives readable == false.
    static std::optional<MovieProbe> of(const QString& file);
    static bool available();
};

}  // namespace framewell::test
