#include "FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

Selected select(const uint8_t* data, size_t size, unsigned count) {
    if (size == 0 || count == 0)
        return {};
    return {data[0] % count, bytes(data + 1, size - 1)};
}

Pair split(const QByteArray& input) {
    const auto nul = input.indexOf('\0');
    if (nul < 0)
        return {input, {}};
    return {input.left(nul), input.mid(nul + 1)};
}

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ravik-fuzz";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    (void)application;
}

QString scratchDirectory() {
    // Targets write a file on every execution: in memory when the system
    // offers a RAM-backed folder, ten times faster than a disk under load.
    static std::unique_ptr<QTemporaryDir> directory = [] {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        if (shm.isDir() && shm.isWritable()) {
            auto inMemory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/ravik-fuzz-XXXXXX"));
            if (inMemory->isValid())
                return inMemory;
        }
        return std::make_unique<QTemporaryDir>();
    }();
    QDir dir(directory->path());
    for (const auto& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(dir.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            dir.remove(entry);
    }
    return directory->path();
}

} // namespace fuzz
