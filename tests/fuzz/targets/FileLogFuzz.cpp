// The application's own log read back after a crash, a damaged disk or a cut
// write: damaged UTF-8, cut lines, huge lines, no line break at all. The
// readers show at most what the file holds, the session trim keeps a suffix
// of at most 1 MiB that starts on a line, and the copy for a diagnostic
// bundle is valid UTF-8 of a size linear in the log's.

#include "FuzzInput.h"

#include "app/FileLogger.h"
#include "app/diagnostics/PiiRedactor.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

using framewell::FileLogger;

namespace {

// The file logger of the fuzz process; its file lives in the scratch folder,
// which keeps its path from call to call.
FileLogger& logger() {
    static FileLogger* shared = new FileLogger(fuzz::scratchDirectory() + QStringLiteral("/ravik_capture.log"));
    return *shared;
}

void writeLog(const QByteArray& bytes) {
    QFile file(logger().logFileURL());
    fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                  "the scratch log can be written");
}

QByteArray readLog() {
    QFile file(logger().logFileURL());
    fuzz::require(file.open(QIODevice::ReadOnly), "the scratch log can be read back");
    return file.readAll();
}

// A reader's answer: never more characters than the file has bytes (every
// damaged byte becomes one U+FFFD), at most `n` lines, none of them empty.
void checkLines(const QString& text, qsizetype fileBytes, qsizetype n) {
    fuzz::require(text.size() <= fileBytes, "a log reader shows no more than the file holds");
    if (text.isEmpty())
        return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    fuzz::require(lines.size() <= n, "a log reader shows no more lines than asked for");
    fuzz::require(std::none_of(lines.begin(), lines.end(), [](const QString& line) { return line.isEmpty(); }),
                  "a log reader shows no empty line");
}

// A file just over the session-trim limit whose last 1 MiB starts with the
// input, followed by one unbroken filler line: where the kept part starts
// depends on the input's line ends and UTF-8 lead bytes alone.
void checkSessionTrim(const QByteArray& input) {
    const QByteArray head = input.left(64 * 1024);
    QByteArray file(FileLogger::sessionTrimBytes + 1 - FileLogger::keepBytes, 'a');
    file[file.size() - 1] = '\n';
    file += head;
    file += QByteArray(FileLogger::keepBytes - head.size(), 'z');
    writeLog(file);
    logger().trimForSession();
    logger().flush();
    const QByteArray kept = readLog();
    fuzz::require(kept.size() <= FileLogger::keepBytes, "the session trim keeps at most 1 MiB");
    fuzz::require(file.endsWith(kept), "the session trim keeps the end of the file");
    const QByteArray tail = file.right(FileLogger::keepBytes);
    const qsizetype newline = tail.indexOf('\n');
    if (newline >= 0) {
        fuzz::require(kept == tail.mid(newline + 1), "the session trim keeps the tail from its first whole line");
    } else {
        fuzz::require(kept.isEmpty() || (static_cast<unsigned char>(kept[0]) & 0xC0) != 0x80,
                      "a trim without a line end starts on a UTF-8 lead byte");
    }
}

// The log as a diagnostic bundle carries it.
void checkRedactedCopy(const QByteArray& input) {
    const QByteArray redacted = framewell::PiiRedactor::redact(input);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(redacted);
    fuzz::require(!decoder.hasError(), "the redacted log is valid UTF-8");
    // A damaged byte grows to three, and no replacement is longer than about
    // three times what it replaces.
    fuzz::require(redacted.size() <= 4 * input.size() + 64, "the redacted log stays linear in the log's size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureCoreApplication();
    fuzz::scratchDirectory();
    const fuzz::Selected selected = fuzz::select(data, size, 4);
    const QByteArray& input = selected.rest;
    // How many lines to ask for: the first byte of the rest, the file the rest.
    const qsizetype n = input.isEmpty() ? 0 : static_cast<unsigned char>(input[0]);
    switch (selected.choice) {
    case 0:
        writeLog(input);
        checkLines(logger().recentLogText(n), input.size(), n);
        break;
    case 1:
        writeLog(input);
        checkLines(logger().readLogTail(n), input.size(), n);
        break;
    case 2:
        checkSessionTrim(input);
        break;
    default:
        checkRedactedCopy(input);
        break;
    }
    return 0;
}
