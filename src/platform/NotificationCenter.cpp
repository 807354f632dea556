#include "platform/NotificationCenter.h"

#include "platform/MainThread.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace framewell::platform {

struct NotificationRegistry {
    struct Observer {
        std::uint64_t id;
        QString name;
        NotificationCenter::Handler handler;
        std::atomic<bool> removed{false};
    };

    std::mutex mutex;
    std::uint64_t nextId = 1;
    // Registration order. Observers are shared with deliveries in progress so
    // a handler that removes itself does not destroy the function it runs in.
    std::vector<std::shared_ptr<Observer>> observers;

    std::uint64_t add(const QString& name, NotificationCenter::Handler handler) {
        auto observer = std::make_shared<Observer>();
        observer->name = name;
        observer->handler = std::move(handler);
        std::lock_guard lock(mutex);
        observer->id = nextId++;
        observers.push_back(std::move(observer));
        return observers.back()->id;
    }

    void remove(std::uint64_t id) {
        std::shared_ptr<Observer> removed;  // released after the lock: the handler's captures may run code
        std::lock_guard lock(mutex);
        const auto it = std::find_if(observers.begin(), observers.end(), [id](const auto& o) { return o->id == id; });
        if (it == observers.end()) {
            return;
        }
        (*it)->removed.store(true, std::memory_order_release);
        removed = std::move(*it);
        observers.erase(it);
    }

    bool contains(std::uint64_t id) {
        std::lock_guard lock(mutex);
        return std::any_of(observers.begin(), observers.end(), [id](const auto& o) { return o->id == id; });
    }

    std::vector<std::shared_ptr<Observer>> observersOf(const QString& name) {
        std::vector<std::shared_ptr<Observer>> matching;
        std::lock_guard lock(mutex);
        for (const auto& observer : observers) {
            if (observer->name == name) {
                matching.push_back(observer);
            }
        }
        return matching;
    }
};

namespace {

// Delivery works on the registry alone, so a post re-queued from another
// thread needs no center: if the center is gone by then, nothing happens.
void deliverTo(const std::shared_ptr<NotificationRegistry>& registry, const Notification& notification) {
    // Observers added during this delivery are not in the snapshot; observers
    // removed during it are flagged and skipped.
    const auto snapshot = registry->observersOf(notification.name);
    for (const auto& observer : snapshot) {
        if (!observer->removed.load(std::memory_order_acquire)) {
            observer->handler(notification);
        }
    }
}

}  // namespace

// Observation

NotificationCenter::Observation::Observation(std::weak_ptr<NotificationRegistry> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {
    other.registry_.reset();
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        other.registry_.reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Observation::~Observation() { reset(); }

void NotificationCenter::Observation::reset() {
    if (id_ != 0) {
        if (const auto registry = registry_.lock()) {
            registry->remove(id_);
        }
    }
    registry_.reset();
    id_ = 0;
}

bool NotificationCenter::Observation::isActive() const {
    if (id_ == 0) {
        return false;
    }
    const auto registry = registry_.lock();
    return registry && registry->contains(id_);
}

// NotificationCenter

NotificationCenter::NotificationCenter() : registry_(std::make_shared<NotificationRegistry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observation NotificationCenter::addObserver(const QString& name, Handler handler) {
    const std::uint64_t id = registry_->add(name, std::move(handler));
    return Observation(registry_, id);
}

void NotificationCenter::post(Notification notification) {
    if (!isMainThread()) {
        Scheduler::main().post([registry = std::weak_ptr(registry_), notification = std::move(notification)] {
            if (const auto alive = registry.lock()) {
                deliverTo(alive, notification);
            }
        });
        return;
    }
    deliver(notification);
}

void NotificationCenter::post(const QString& name, std::any object, QVariantMap userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::deliver(const Notification& notification) {
    // A local reference keeps the registry alive if a handler destroys the center.
    const auto registry = registry_;
    deliverTo(registry, notification);
}

}  // namespace framewell::platform
