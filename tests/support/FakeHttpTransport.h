#pragma once

#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace framewell::test {

// A scripted HttpTransport: every send is recorded and answered with the next
// scripted answer, in order. With nothing scripted a send fails with
// `network` ("no scripted answer"). Like the real client, an answer that
// waited (holdAnswers) is delivered from the event loop, and a cancelled
// token ends a send as `cancelled`.
//
// Main thread only. A test that holds answers must release or cancel them
// before it ends.
class FakeHttpTransport final : public platform::HttpTransport {
public:
    using Answer = std::function<platform::HttpResult(const platform::HttpRequest&)>;

    void enqueue(platform::HttpResult result) { script_.emplace_back(std::move(result)); }
    // Computes the answer from the request when it is sent.
    void enqueue(Answer answer) { script_.emplace_back(std::move(answer)); }

    static platform::HttpResponse response(int status, QByteArray body = {}, platform::HttpHeaders headers = {}) {
        platform::HttpResponse r;
        r.statusCode = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }
    static platform::HttpResult failure(platform::HttpError::Code code) {
        return std::unexpected(platform::HttpError(code));
    }

    // While true, sends wait (after being recorded) until releaseHeld() or
    // their token's cancellation.
    bool holdAnswers = false;
    std::size_t heldCount() const { return held_.size(); }
    void releaseHeld() {
        auto held = std::move(held_);
        held_.clear();
        for (const auto& waiter : held) {
            resumeLater(waiter);
        }
    }

    const std::vector<platform::HttpRequest>& requests() const { return requests_; }
    std::size_t scriptedLeft() const { return script_.size(); }

    QCoro::Task<platform::HttpResult> send(platform::HttpRequest request,
                                           platform::HttpCancelToken cancel = {}) override {
        requests_.push_back(request);
        if (cancel.isCancelled()) {
            co_return failure(platform::HttpError::Code::cancelled);
        }
        if (holdAnswers) {
            auto waiter = std::make_shared<Waiter>();
            const auto registration = cancel.onCancel([this, waiter] {
                std::erase(held_, waiter);
                resumeLater(waiter);
            });
            co_await Hold{&waiter, &held_};
            if (cancel.isCancelled()) {
                co_return failure(platform::HttpError::Code::cancelled);
            }
        }
        if (script_.empty()) {
            co_return std::unexpected(
                platform::HttpError(platform::HttpError::Code::network, QStringLiteral("no scripted answer")));
        }
        auto next = std::move(script_.front());
        script_.pop_front();
        if (auto* answer = std::get_if<Answer>(&next)) {
            co_return (*answer)(request);
        }
        co_return std::get<platform::HttpResult>(std::move(next));
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
    };
    // Only trivially destructible members: g++ 12 may destroy a
    // brace-initialised awaiter temporary twice.
    struct Hold {
        const std::shared_ptr<Waiter>* waiter;
        std::vector<std::shared_ptr<Waiter>>* held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            (*waiter)->handle = handle;
            held->push_back(*waiter);
        }
        void await_resume() const noexcept {}
    };
    static void resumeLater(const std::shared_ptr<Waiter>& waiter) {
        if (waiter->resumed || !waiter->handle) {
            return;
        }
        waiter->resumed = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter->handle.resume(); }, Qt::QueuedConnection);
    }

    std::deque<std::variant<platform::HttpResult, Answer>> script_;
    std::vector<platform::HttpRequest> requests_;
    std::vector<std::shared_ptr<Waiter>> held_;
};

}  // namespace framewell::test
