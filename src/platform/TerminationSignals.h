#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace framewell::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, through a
// self-pipe watched by the event loop, so a signal ends the application
// through its normal quit path. One instance per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void drain();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace framewell::platform
