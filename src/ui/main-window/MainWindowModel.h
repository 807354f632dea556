#pragma once

#include "ui/main-window/FourKPreferenceStore.h"
#include "ui/main-window/MainWindowFacts.h"
#include "ui/main-window/MainWindowPresentationState.h"
#include "ui/main-window/MainWindowReporter.h"
#include "ui/main-window/MainWindowSettings.h"
#include "ui/main-window/MainWindowViewState.h"
#include "ui/main-window/StatusLabels.h"
#include "enhance/enhancement/V21ConnectionSnapshot.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace framewell {

class EnhancementHost;
class L10nManager;
class MainWindowLogSink;
class PhoneControlPort;

namespace platform {
class FileReveal;
class Scheduler;
class UserDefaults;
}  // namespace platform

// The main window's state and reporting, apart from its widgets: a façade
// over the settings, the window's cells, the toast and status log, and the
// labels and predicates computed from one facts record read per sync. Lives
// on the main thread; every service is borrowed and must outlive it.
class MainWindowModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::Scheduler* scheduler = nullptr;     // required: the main queue
        platform::UserDefaults* defaults = nullptr;   // required
        const L10nManager* l10n = nullptr;            // required
        MainWindowLogSink* logSink = nullptr;         // required
        platform::FileReveal* fileReveal = nullptr;   // required
        EnhancementHost* enhancement = nullptr;       // optional: no snapshot is published without one
        PhoneControlPort* phoneControl = nullptr;     // optional: the workspace change does nothing without one
        std::function<MainWindowFacts()> readFacts;   // required: the shared objects as they stand
        MainWindowReporter::BundleVersion bundle;
    };

    explicit MainWindowModel(Services services, QObject* parent = nullptr);
    ~MainWindowModel() override;

    MainWindowSettings& settings() { return settings_; }
    const MainWindowSettings& settings() const { return settings_; }
    MainWindowReporter& reporter() { return reporter_; }
    const MainWindowReporter& reporter() const { return reporter_; }
    MainWindowPresentationState& presentation() { return presentation_; }
    MainWindowViewState& viewState() { return viewState_; }
    const MainWindowViewState& viewState() const { return viewState_; }

    // ---- Reporting ----
    void showToast(const QString& message, const std::optional<QUrl>& actionURL = std::nullopt);
    void appendLog(const QString& message);
    // Opens a session in the log file: once per launch of a capture window.
    void appendSessionStartBanner();

    // ---- Facts and sync ----
    // Asks for a sync; however often it is asked, at most one runs per turn
    // of the main queue.
    void requestSync();
    // Reads the facts once, then announces changed().
    void sync();
    const MainWindowFacts& facts() const { return facts_; }
    // Starts the one-second clock that publishes the connection snapshot.
    void startClock();
    void stopClock();

    // ---- Labels over the current facts ----
    StatusLabels statusLabels() const { return StatusLabels(facts_, l10n_); }
    QString diagnosticsText() const;

    // ---- 4K preference ----
    QSet<QString> preferredFourKCaptureDeviceKeys() const { return fourK_.keys(); }
    // Stores the preference for `device`; the window's switch follows it only
    // when `device` is the selected one.
    void setFourKPreference(bool preferred, const CaptureDeviceInfo& device);

    // ---- Enhancement and phone control ----
    // Hands the current connection snapshot to the enhancement host when
    // enhancement is enabled and the snapshot differs from the last one handed.
    void publishConnectionSnapshot();
    // Re-points the director's primary target and the iOS controls at what
    // the window shows now.
    void applyPhoneAIControlWorkspaceChange();
    const QUuid& bindingRevision() const { return bindingRevision_; }

signals:
    void changed();

private:
    platform::Scheduler& scheduler_;
    const L10nManager& l10n_;
    EnhancementHost* enhancement_;
    PhoneControlPort* phoneControl_;
    std::function<MainWindowFacts()> readFacts_;
    MainWindowReporter::BundleVersion bundle_;

    MainWindowSettings settings_;
    MainWindowReporter reporter_;
    FourKPreferenceStore fourK_;
    MainWindowPresentationState presentation_;
    MainWindowViewState viewState_;
    MainWindowFacts facts_;

    bool syncPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::WorkItem clock_;
    std::optional<V21ConnectionSnapshot> lastPublishedSnapshot_;
    bool lastPresentationAvailable_ = false;
    QUuid bindingRevision_ = QUuid::createUuid();
};

}  // namespace framewell
