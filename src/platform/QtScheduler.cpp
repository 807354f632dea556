#include "platform/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace framewell::platform {

namespace {

using std::chrono::milliseconds;

// Qt timers count whole milliseconds in an int. Round up so work never runs
// before its due time, and clamp instead of overflowing.
int timerMilliseconds(Duration d) {
    if (d <= Duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<milliseconds>(d).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

bool onThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

// Runs on the context's thread: a precise single-shot timer that drops the
// task when the item was cancelled in the meantime.
void startSingleShot(QObject* context, int ms, std::shared_ptr<std::atomic<bool>> cancelled, Scheduler::Task task) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context,
                       [cancelled = std::move(cancelled), task = std::move(task)] {
                           if (cancelled->load(std::memory_order_acquire)) {
                               return;
                           }
                           task();
                       });
}

// Runs on the context's thread: a repeating timer owned by the context. It
// stops and deletes itself at the first tick after the item is cancelled, or
// right after a run that cancelled it.
void startRepeating(QObject* context, int ms, std::shared_ptr<std::atomic<bool>> cancelled, Scheduler::Task task) {
    if (cancelled->load(std::memory_order_acquire)) {
        return;
    }
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled = std::move(cancelled), task = std::move(task)] {
        if (!cancelled->load(std::memory_order_acquire)) {
            task();
        }
        if (cancelled->load(std::memory_order_acquire)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace

QtScheduler::QtScheduler(const Clock& clock) : clock_(clock), context_(new QObject) {}

QtScheduler::~QtScheduler() {
    if (onThreadOf(context_)) {
        // Removes posted work and timers: queued calls to a deleted object are
        // discarded, single-shot timers skip a destroyed context, and the
        // repeating timers are children of the context.
        delete context_;
    } else {
        // Destroyed off its thread (not expected): drop what is queued and let
        // the owning thread delete the context.
        QCoreApplication::removePostedEvents(context_);
        context_->deleteLater();
    }
}

void QtScheduler::post(Task task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

WorkItem QtScheduler::postAfter(Duration delay, Task task) {
    WorkItem item = WorkItem::create();
    auto cancelled = item.cancelFlag();
    if (delay <= Duration::zero()) {
        QMetaObject::invokeMethod(
            context_,
            [cancelled = std::move(cancelled), task = std::move(task)] {
                if (!cancelled->load(std::memory_order_acquire)) {
                    task();
                }
            },
            Qt::QueuedConnection);
        return item;
    }
    if (onThreadOf(context_)) {
        startSingleShot(context_, timerMilliseconds(delay), std::move(cancelled), std::move(task));
        return item;
    }
    // Timers belong to a thread with an event loop: start it on the owning
    // thread, counting the time the hop took against the delay.
    const MonotonicTime due = clock_.monotonicNow() + delay;
    QObject* const context = context_;
    const Clock* const clock = &clock_;
    QMetaObject::invokeMethod(
        context_,
        [context, clock, due, cancelled = std::move(cancelled), task = std::move(task)]() mutable {
            if (cancelled->load(std::memory_order_acquire)) {
                return;
            }
            startSingleShot(context, timerMilliseconds(due - clock->monotonicNow()), std::move(cancelled),
                            std::move(task));
        },
        Qt::QueuedConnection);
    return item;
}

WorkItem QtScheduler::repeat(Duration interval, Task task) {
    WorkItem item = WorkItem::create();
    // A zero interval would spin the event loop; one millisecond is the floor.
    const int ms = std::max(1, timerMilliseconds(interval));
    auto cancelled = item.cancelFlag();
    if (onThreadOf(context_)) {
        startRepeating(context_, ms, std::move(cancelled), std::move(task));
        return item;
    }
    QObject* const context = context_;
    QMetaObject::invokeMethod(
        context_,
        [context, ms, cancelled = std::move(cancelled), task = std::move(task)]() mutable {
            startRepeating(context, ms, std::move(cancelled), std::move(task));
        },
        Qt::QueuedConnection);
    return item;
}

}  // namespace framewell::platform
