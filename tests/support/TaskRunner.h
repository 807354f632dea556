#pragma once

#include <QCoro/QCoroTask>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace framewell::test {

// Generous: only reached when something is broken.
inline constexpr std::chrono::milliseconds eventLoopBound{10'000};

// Spins the event loop until `done` holds or `bound` has passed; answers
// whether it held.
template <typename Predicate>
bool runEventLoopUntil(Predicate done, std::chrono::milliseconds bound = eventLoopBound) {
    return QTest::qWaitFor(std::move(done), static_cast<int>(bound.count()));
}

namespace detail {
template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await task);
}
inline QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}
}  // namespace detail

// Runs `task` on the event loop until it finishes and returns its result;
// none when `bound` passed first (the task then goes on by itself).
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds bound = eventLoopBound) {
    auto result = std::make_shared<std::optional<T>>();
    auto runner = detail::storeResult(std::move(task), result);
    runEventLoopUntil([&result] { return result->has_value(); }, bound);
    return std::move(*result);
}

// The same for a task without a result; answers whether it finished.
inline bool runTask(QCoro::Task<> task, std::chrono::milliseconds bound = eventLoopBound) {
    auto done = std::make_shared<bool>(false);
    auto runner = detail::markDone(std::move(task), done);
    return runEventLoopUntil([&done] { return *done; }, bound);
}

}  // namespace framewell::test
