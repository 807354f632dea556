#include "platform/codec/SafeMovieOpen.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace framewell::platform::ffmpeg {

namespace {

// Only local files, and only the demuxer that reads QuickTime and MPEG-4
// movies (it registers under all of these names). The playlist, concat and
// image-sequence demuxers would otherwise open files the movie names.
constexpr const char* protocolWhitelist = "file";
constexpr const char* formatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2";

}  // namespace

FormatContextPtr openLocalMovie(const QString& moviePath) {
    if (moviePath.isEmpty()) {
        return nullptr;
    }
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", protocolWhitelist, 0);
    av_dict_set(&rawOptions, "format_whitelist", formatWhitelist, 0);
    // Never resolve data references to other files.
    av_dict_set(&rawOptions, "enable_drefs", "0", 0);
    DictionaryPtr options(rawOptions);

    // The "file:" prefix pins the protocol: a name such as "concat:a|b" or
    // "subfile,..." stays a plain file name.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(moviePath).absoluteFilePath());
    AVFormatContext* rawContext = nullptr;
    AVDictionary* optionsInOut = options.release();
    const int opened = avformat_open_input(&rawContext, url.constData(), nullptr, &optionsInOut);
    options.reset(optionsInOut);
    if (opened < 0) {
        return nullptr;  // the context is freed on failure
    }
    FormatContextPtr context(rawContext);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        return nullptr;
    }
    return context;
}

}  // namespace framewell::platform::ffmpeg
