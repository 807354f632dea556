#include "ui/main-window/SharedLogSink.h"

#include "app/FileLogger.h"
#include "platform/SystemLog.h"

namespace framewell {

SharedLogSink::SharedLogSink(FileLogger& logger, platform::SystemLog& systemLog)
    : logger_(logger), systemLog_(systemLog) {}

void SharedLogSink::systemLog(const QString& category, const QString& message) {
    systemLog_.info(category, message);
}

void SharedLogSink::log(const QString& level, const QString& category, const QString& message) {
    logger_.log(level, category, message);
}

void SharedLogSink::appendRaw(const QString& text) {
    logger_.appendRaw(text);
}

void SharedLogSink::trimForSession() {
    logger_.trimForSession();
}

}  // namespace framewell
