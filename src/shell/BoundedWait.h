#pragma once

#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace framewell {

// Awaits `task` for at most `bound` of the scheduler's time and calls `done`
// once on the main thread: with the task's answer, or with false when the
// bound passed first (a late answer is then dropped). Nothing is called once
// `context` is gone.
inline void awaitBounded(QCoro::Task<bool> task, platform::Scheduler& scheduler, platform::Duration bound,
                         QObject* context, std::function<void(bool)> done) {
    auto answered = std::make_shared<bool>(false);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    QPointer<QObject> guard(context);
    auto finish = [answered, shared, guard](bool result) {
        if (*answered || !guard) {
            return;
        }
        *answered = true;
        (*shared)(result);
    };
    scheduler.postAfter(bound, [finish] { finish(false); });
    QCoro::connect(std::move(task), context, [finish](bool result) { finish(result); });
}

}  // namespace framewell
