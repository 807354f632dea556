#include "platform/SystemLog.h"

#include "platform/SerialQueue.h"

#include <syslog.h>

namespace framewell::platform {

namespace {

// The entries go out on a queue of their own: sending to the log socket
// may wait while the journal is busy, and the callers include the main thread.
class Syslog final : public SystemLog {
public:
    // openlog keeps the ident pointer: a string literal lives long enough.
    Syslog() : queue_(QStringLiteral("com.ravik.systemlog")) { ::openlog(ident, LOG_PID, LOG_USER); }

    void info(const QString& category, const QString& message) override {
        queue_.async([text = entryText(category, message)] {
            // "%s": the message is data, never a format.
            ::syslog(LOG_INFO, "%s", text.constData());
        });
    }

private:
    SerialQueue queue_;
};

}  // namespace

QByteArray SystemLog::entryText(const QString& category, const QString& message) {
    return (QLatin1Char('[') + category + QLatin1String("] ") + message).toUtf8();
}

SystemLog& SystemLog::system() {
    static Syslog* log = new Syslog;  // thread-safe first use; kept until the process ends
    return *log;
}

}  // namespace framewell::platform
