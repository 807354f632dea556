// A movie file the user opens: damaged, cut or hostile (a playlist, a concat
// list, a data reference to another file, a name of another protocol). The
// opener either refuses it with an error value or describes a movie, and
// while it does so no file outside the movie's own folder is ever opened.
//
// The watch: this file defines the C library's open64(), so every file FFmpeg
// opens passes through here and is noted while a movie is being opened, then
// handed on to the real call.

#include "FuzzInput.h"

#include "platform/codec/MovieReader.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<bool> watching{false};
std::mutex openedMutex;
std::vector<std::string> openedPaths;  // while watching

void note(const char* path) {
    if (!watching.load(std::memory_order_relaxed) || path == nullptr)
        return;
    const std::lock_guard lock(openedMutex);
    openedPaths.emplace_back(path);
}

// The mode argument is there only when a file may be created.
unsigned modeOf(int flags, va_list arguments) {
    constexpr int createFlag = 0100;       // O_CREAT
    constexpr int temporaryFlag = 020000000;  // __O_TMPFILE
    return (flags & (createFlag | temporaryFlag)) != 0 ? va_arg(arguments, unsigned) : 0U;
}

}  // namespace

// FFmpeg opens every file, its own protocol's and those a demuxer names, with
// avpriv_open(), which calls this.
extern "C" int open64(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeOf(flags, arguments);
    va_end(arguments);
    note(path);
    return real(path, flags, mode);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureCoreApplication();
    // The first byte names the file: the name's extension steers FFmpeg's
    // probing toward the playlist and list readers as much as the contents do.
    static constexpr std::array<const char*, 6> names{"movie.mov", "movie.mp4", "list.m3u8",
                                                      "list.ffconcat", "movie.m4a", "movie"};
    const fuzz::Selected selected = fuzz::select(data, size, static_cast<unsigned>(names.size()));
    const QString folder = QDir(fuzz::scratchDirectory()).canonicalPath();
    const QString path = folder + QLatin1Char('/') + QLatin1String(names[selected.choice]);
    {
        QFile file(path);
        fuzz::require(file.open(QIODevice::WriteOnly) && file.write(selected.rest) == selected.rest.size(),
                      "the movie can be written to the scratch folder");
    }

    {
        const std::lock_guard lock(openedMutex);
        openedPaths.clear();
    }
    watching = true;
    const auto reader = framewell::platform::MovieReader::open(path);
    watching = false;

    if (reader) {
        const auto& description = (*reader)->description();
        fuzz::require(description.hasVideo || description.hasAudio, "an opened movie has a track");
    }
    const std::lock_guard lock(openedMutex);
    for (const std::string& opened : openedPaths) {
        const QString clean = QDir::cleanPath(QFile::decodeName(opened.c_str()));
        if (clean != path && !clean.startsWith(folder + QLatin1Char('/')))
            fuzz::fail("opening a movie opened another file: " + opened);
    }
    return 0;
}
