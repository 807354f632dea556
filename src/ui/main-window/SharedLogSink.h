#pragma once

#include "ui/main-window/MainWindowLogSink.h"

namespace framewell {

class FileLogger;

namespace platform {
class SystemLog;
}

// The application's own destinations of the main window's status log: the
// system log and the file logger's file. Every file write is queued on the
// logger, so it reaches the file in call order and never on the caller's
// thread. System-log text is written as given; the window's reporter hands
// it over already redacted. Both destinations are borrowed.
class SharedLogSink final : public MainWindowLogSink {
public:
    SharedLogSink(FileLogger& logger, platform::SystemLog& systemLog);

    void systemLog(const QString& category, const QString& message) override;
    void log(const QString& level, const QString& category, const QString& message) override;
    void appendRaw(const QString& text) override;
    void trimForSession() override;

private:
    FileLogger& logger_;
    platform::SystemLog& systemLog_;
};

}  // namespace framewell
