#include "enhance/looks/LUTPreviewHub.h"

#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/compute/KernelLibrary.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

constexpr std::string_view fxaaKernel = "previewFXAA";
constexpr std::string_view casKernel = "previewCAS";

std::atomic<LUTPreviewHub*>& sharedHub() {
    static std::atomic<LUTPreviewHub*> hub{nullptr};
    return hub;
}

std::mutex& sharedHubCreation() {
    static std::mutex lock;
    return lock;
}

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// The stored amount is a float, but a switched-off amount is written as
// the integer 0 and a settings file may hold a whole number.
std::optional<double> storedNumber(const platform::UserDefaults& defaults, const QString& name) {
    if (const std::optional<double> value = defaults.doubleValue(name)) {
        return value;
    }
    if (const std::optional<qint64> value = defaults.integerValue(name)) {
        return double(*value);
    }
    return std::nullopt;
}

// Drops the entries whose surface has gone, and the one of `same`.
void prune(std::vector<std::weak_ptr<LUTPreviewTarget>>& targets, const LUTPreviewTarget* same = nullptr) {
    std::erase_if(targets, [same](const std::weak_ptr<LUTPreviewTarget>& held) {
        const std::shared_ptr<LUTPreviewTarget> live = held.lock();
        return !live || live.get() == same;
    });
}

}  // namespace

LUTPreviewHub::LUTPreviewHub(Services services)
    : services_(std::move(services)), enhancementProfile_(EnhancementProfile::defaultProfile()) {
    restore();
}

LUTPreviewHub::~LUTPreviewHub() {
    if (LUTPreviewHubPort::installed() == this) {
        LUTPreviewHubPort::install(nullptr);
    }
}

LUTPreviewHub& LUTPreviewHub::shared() {
    if (LUTPreviewHub* const hub = sharedHub().load(std::memory_order_acquire)) {
        return *hub;
    }
    return start(Services{
        .defaults = platform::UserDefaults::standard(),
        .notifications = platform::NotificationCenter::defaultCenter(),
        .faceTracker = &LUTLiveFaceTracker::shared(),
        .kernelAvailable = {},
    });
}

LUTPreviewHub& LUTPreviewHub::start(Services services) {
    const std::lock_guard guard(sharedHubCreation());
    if (LUTPreviewHub* const hub = sharedHub().load(std::memory_order_acquire)) {
        return *hub;
    }
    auto* const hub = new LUTPreviewHub(std::move(services));  // lives for the process
    sharedHub().store(hub, std::memory_order_release);
    LUTPreviewHubPort::install(hub);
    return *hub;
}

bool LUTPreviewHub::kernelAvailable(std::string_view kernel) const {
    if (services_.kernelAvailable) {
        return services_.kernelAvailable(kernel);
    }
    return platform::compute::KernelLibrary::enhancementImage().find(kernel) != nullptr;
}

// A stored CAS amount wins over a stored FXAA switch; a setting whose
// kernel is missing is switched off and written back.
void LUTPreviewHub::restore() {
    platform::UserDefaults& defaults = services_.defaults;
    fxaa_ = defaults.boolValue(key(fxaaKey)).value_or(false);
    const double stored = storedNumber(defaults, key(casKey)).value_or(0.0);
    cas_ = std::isfinite(stored) ? float(std::min(std::max(stored, 0.0), 1.0)) : 0.0F;
    if (cas_ > 0.0F) {
        if (!kernelAvailable(casKernel)) {
            cas_ = 0.0F;
            defaults.set(key(casKey), 0);
        } else {
            fxaa_ = false;
            activeConfiguration_ = buildLocked(nullptr, 0.0F);
            defaults.set(key(fxaaKey), false);
        }
    }
    if (fxaa_) {
        if (!kernelAvailable(fxaaKernel)) {
            fxaa_ = false;
            defaults.set(key(fxaaKey), false);
        } else {
            activeConfiguration_ = buildLocked(nullptr, 0.0F);
        }
    }
}

// Preview sharpening or anti-aliasing always displaces GPU enhancement: the
// configuration then carries the disabled default profile, so the surfaces
// pick the look renderer.
LUTPreviewConfiguration LUTPreviewHub::buildLocked(std::shared_ptr<const LUTCoreImageEffect> effect,
                                                   float strength) const {
    LUTPreviewConfiguration configuration;
    configuration.effect = std::move(effect);
    configuration.strength = strength;
    configuration.cas = cas_;
    configuration.fxaa = fxaa_;
    configuration.enhancementProfile = (cas_ > 0.0F || fxaa_ || !enhancementProfile_.isValid())
                                           ? EnhancementProfile::defaultProfile()
                                           : enhancementProfile_;
    return configuration;
}

LUTPreviewHub::Publication LUTPreviewHub::publishLocked(std::optional<LUTPreviewConfiguration> configuration,
                                                        bool pruneTargets) {
    activeConfiguration_ = std::move(configuration);
    if (pruneTargets) {
        prune(targets_);
    }
    Publication publication{activeConfiguration_, ++publication_, {}};
    publication.targets.reserve(targets_.size());
    for (const std::weak_ptr<LUTPreviewTarget>& held : targets_) {
        if (std::shared_ptr<LUTPreviewTarget> target = held.lock()) {
            publication.targets.push_back(std::move(target));
        }
    }
    return publication;
}

void LUTPreviewHub::postNotice(const Publication& publication) const {
    const std::optional<LUTPreviewConfiguration>& configuration = publication.configuration;
    if (!configuration || !(configuration->cas > 0.0F || configuration->fxaa)) {
        return;
    }
    if (qEnvironmentVariableIsSet(killSwitchVariable) && qgetenv(killSwitchVariable) == "0") {
        return;
    }
    services_.notifications.post(key(colorStyleActiveNotification));
}

void LUTPreviewHub::deliver(const Publication& publication) {
    for (const std::shared_ptr<LUTPreviewTarget>& target : publication.targets) {
        target->apply(publication.configuration, publication.number);
    }
}

bool LUTPreviewHub::setFXAAEnabled(bool enabled) {
    if (enabled && !kernelAvailable(fxaaKernel)) {
        return false;
    }
    Publication publication;
    {
        const std::lock_guard guard(lock_);
        fxaa_ = enabled;
        if (enabled) {
            cas_ = 0.0F;
        }
        const LUTPreviewConfiguration built = buildLocked(
            activeConfiguration_ ? activeConfiguration_->effect : nullptr,
            activeConfiguration_ ? activeConfiguration_->strength : 0.0F);
        publication = publishLocked(built.asksForProcessing() ? std::optional(built) : std::nullopt, false);
    }
    if (enabled) {
        services_.defaults.set(key(casKey), 0);
    }
    services_.defaults.set(key(fxaaKey), enabled);
    postNotice(publication);
    deliver(publication);
    return true;
}

bool LUTPreviewHub::setCASStrength(float amount) {
    if (!std::isfinite(amount) || amount < 0.0F || amount > 1.0F) {
        return false;
    }
    amount = amount == 0.0F ? 0.0F : amount;  // -0 counts as 0
    if (amount != 0.0F && !kernelAvailable(casKernel)) {
        return false;
    }
    Publication publication;
    {
        const std::lock_guard guard(lock_);
        cas_ = amount;
        if (amount > 0.0F) {
            fxaa_ = false;
        }
        const LUTPreviewConfiguration built = buildLocked(
            activeConfiguration_ ? activeConfiguration_->effect : nullptr,
            activeConfiguration_ ? activeConfiguration_->strength : 0.0F);
        publication = publishLocked(built.asksForProcessing() ? std::optional(built) : std::nullopt, false);
    }
    services_.defaults.set(key(casKey), double(amount));
    if (amount > 0.0F) {
        services_.defaults.set(key(fxaaKey), false);
    }
    postNotice(publication);
    deliver(publication);
    return true;
}

bool LUTPreviewHub::fxaaEnabled() const {
    const std::lock_guard guard(lock_);
    return fxaa_;
}

float LUTPreviewHub::casStrength() const {
    const std::lock_guard guard(lock_);
    return cas_;
}

void LUTPreviewHub::setEnhancementProfile(const EnhancementProfile& profile) {
    const EnhancementProfile& accepted = profile.isValid() ? profile : EnhancementProfile::defaultProfile();
    Publication publication;
    {
        const std::lock_guard guard(lock_);
        enhancementProfile_ = accepted;
        const LUTPreviewConfiguration built = buildLocked(
            activeConfiguration_ ? activeConfiguration_->effect : nullptr,
            activeConfiguration_ ? activeConfiguration_->strength : 0.0F);
        publication = publishLocked(built.asksForProcessing() ? std::optional(built) : std::nullopt, false);
    }
    postNotice(publication);
    deliver(publication);
}

void LUTPreviewHub::setLUT(const LUTCanonical& look, float strength) {
    std::shared_ptr<const LUTCoreImageEffect> effect = effects_.effect(look);
    const float clamped = std::isfinite(strength) ? std::clamp(strength, 0.0F, 1.0F) : 0.0F;
    const bool smoothsSkin = effect->skinSmoothingAmount() > 0.0F && clamped > 0.0F;
    Publication publication;
    {
        const std::lock_guard guard(lock_);
        // Stored even at strength 0: the look stays chosen, only unseen.
        publication = publishLocked(buildLocked(std::move(effect), clamped), true);
    }
    if (services_.faceTracker) {
        services_.faceTracker->setEnabled(smoothsSkin);
    }
    postNotice(publication);
    deliver(publication);
}

void LUTPreviewHub::clearLUT() {
    if (services_.faceTracker) {
        services_.faceTracker->setEnabled(false);
    }
    Publication publication;
    {
        const std::lock_guard guard(lock_);
        const bool keep = fxaa_ || cas_ > 0.0F || enhancementProfile_.enabled;
        publication = publishLocked(keep ? std::optional(buildLocked(nullptr, 0.0F)) : std::nullopt, true);
    }
    postNotice(publication);
    deliver(publication);
}

void LUTPreviewHub::submit(const platform::SampleBuffer& sample) {
    // A fixed array, not a vector: the frame path allocates nothing.
    std::array<std::shared_ptr<LUTPreviewTarget>, maximumFrameTargets> live;
    std::size_t count = 0;
    {
        const std::lock_guard guard(lock_);
        if (!activeConfiguration_) {
            return;
        }
        // Removing a dead entry never allocates (erase_if moves in place).
        prune(targets_);
        for (const std::weak_ptr<LUTPreviewTarget>& held : targets_) {
            if (count == live.size()) {
                break;
            }
            if (std::shared_ptr<LUTPreviewTarget> target = held.lock()) {
                live[count++] = std::move(target);
            }
        }
    }
    if (services_.faceTracker && sample.pixelBuffer) {
        services_.faceTracker->submit(sample.pixelBuffer);
    }
    for (std::size_t i = 0; i < count; ++i) {
        live[i]->enqueuePreviewSample(sample);
    }
}

void LUTPreviewHub::registerTarget(const std::shared_ptr<LUTPreviewTarget>& target) {
    if (!target) {
        return;
    }
    std::optional<LUTPreviewConfiguration> configuration;
    std::uint64_t number = 0;
    {
        const std::lock_guard guard(lock_);
        prune(targets_, target.get());
        targets_.push_back(target);
        configuration = activeConfiguration_;
        number = publication_;
    }
    target->apply(configuration, number);
}

void LUTPreviewHub::unregisterTarget(const LUTPreviewTarget* target) {
    const std::lock_guard guard(lock_);
    prune(targets_, target);
}

std::optional<LUTPreviewConfiguration> LUTPreviewHub::activeConfiguration() const {
    const std::lock_guard guard(lock_);
    return activeConfiguration_;
}

}  // namespace framewell
