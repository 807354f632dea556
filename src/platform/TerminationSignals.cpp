#include "platform/TerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace framewell::platform {

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// Write end of the self-pipe, read by the signal handler; -1 when no instance
// is installed. A lock-free atomic is safe to read in a signal handler.
std::atomic<int> pipeWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, handledSignals.size()> previousActions{};

extern "C" void onTerminationSignal(int signalNumber) {
    // Only async-signal-safe calls here: write(2), and errno is preserved.
    const int savedErrno = errno;
    const int fd = pipeWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);  // a full pipe drops the byte
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signalNumber)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (pipeWriteFd.load() >= 0) {
        qWarning("TerminationSignals: another instance is already installed; this one does nothing");
        return;
    }
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("TerminationSignals: pipe2 failed: %s", std::strerror(errno));
        return;
    }
    pipeWriteFd.store(fds[1]);

    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        if (::sigaction(handledSignals[i], &action, &previousActions[i]) != 0) {
            qWarning("TerminationSignals: sigaction(%d) failed: %s", handledSignals[i], std::strerror(errno));
            previousActions[i] = {};
            previousActions[i].sa_handler = SIG_DFL;
        }
    }
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr) {
        return;  // never installed
    }
    for (std::size_t i = 0; i < handledSignals.size(); ++i) {
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    }
    const int writeFd = pipeWriteFd.exchange(-1);
    const int readFd = static_cast<int>(notifier_->socket());
    // The notifier must stop watching before its descriptor is closed.
    delete notifier_;
    notifier_ = nullptr;
    ::close(readFd);
    if (writeFd >= 0) {
        ::close(writeFd);
    }
}

void TerminationSignals::drain() {
    if (notifier_ == nullptr) {
        return;
    }
    const int readFd = static_cast<int>(notifier_->socket());
    std::vector<int> received;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;  // EAGAIN: drained (end of file or an error: nothing more to read)
    }
    // The handler may end the application and delete this object: keep what
    // the loop needs on the stack and stop once this object is gone.
    const QPointer<TerminationSignals> self(this);
    const auto onSignal = onSignal_;
    for (const int signalNumber : received) {
        if (self.isNull()) {
            break;
        }
        if (onSignal) {
            onSignal(signalNumber);
        }
    }
}

}  // namespace framewell::platform
