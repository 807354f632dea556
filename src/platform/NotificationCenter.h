#pragma once

#include <QString>
#include <QVariantMap>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace framewell::platform {

struct NotificationRegistry;

struct Notification {
    QString name;
    std::any object;        // the sender or the value that travels with it; empty when none
    QVariantMap userInfo;
};

// Named notifications delivered on the main thread, synchronously to every
// observer of that name in the order they registered. A post from another
// thread is re-posted to the main scheduler. An observer that is removed
// while a post is being delivered is not called afterwards.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Keeps an observer registered while it lives; move-only.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        ~Observation();
        void reset();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        Observation(std::weak_ptr<NotificationRegistry> registry, std::uint64_t id);
        std::weak_ptr<NotificationRegistry> registry_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    ~NotificationCenter();

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Observation addObserver(const QString& name, Handler handler);
    void post(Notification notification);
    void post(const QString& name, std::any object = {}, QVariantMap userInfo = {});

private:
    void deliver(const Notification& notification);
    std::shared_ptr<NotificationRegistry> registry_;
};

}  // namespace framewell::platform
