#pragma once

#include "ui/main-window/EnhancementHost.h"
#include "ui/main-window/MainWindowLogSink.h"
#include "ui/main-window/PhoneControlPort.h"
#include "enhance/enhancement/V21ConnectionSnapshot.h"

#include <QStringList>

#include <vector>

namespace framewell::test {

// Records every write of the main window's status log, by destination.
class FakeMainWindowLogSink final : public MainWindowLogSink {
public:
    void systemLog(const QString& category, const QString& message) override {
        systemLines.append(category + QLatin1Char('|') + message);
    }
    void log(const QString& level, const QString& category, const QString& message) override {
        loggerLines.append(level + QLatin1Char('|') + category + QLatin1Char('|') + message);
    }
    void appendRaw(const QString& text) override { fileWrites.append(text); }
    void trimForSession() override { fileWrites.append(QStringLiteral("<trim>")); }

    QStringList systemLines;
    QStringList loggerLines;
    QStringList fileWrites;  // in call order; a session trim shows as "<trim>"
};

// Keeps every snapshot handed to the enhancement controller.
class FakeEnhancementHost final : public EnhancementHost {
public:
    void publishConnectionSnapshot(const V21ConnectionSnapshot& snapshot) override { published.push_back(snapshot); }
    std::vector<V21ConnectionSnapshot> published;
};

// The director and the iOS controls as one recorder. The selected target is
// whatever the test sets, or the primary target last handed over when the
// test sets none.
class FakePhoneControlPort final : public PhoneControlPort {
public:
    struct Endpoint {
        bool enabled = false;
        int port = 0;
        std::optional<QString> peer;
        std::optional<QUuid> sourceKey;
        std::optional<quint64> connectionEpoch;
    };

    void updatePrimaryLinkControlTarget(const std::optional<StudioMacLinkControlTarget>& target) override {
        primaryTargets.push_back(target);
    }
    std::optional<StudioMacLinkControlTarget> selectedLinkControlTarget() const override {
        if (selected) {
            return selected;
        }
        return primaryTargets.empty() ? std::nullopt : primaryTargets.back();
    }
    void setBindingRevision(const QUuid& revision) override { revisions.push_back(revision); }
    void disableIOSAIControl(const QString& statusKey) override { disabledWith.append(statusKey); }
    void refreshIOSAIControl() override { ++refreshCount; }
    void updatePhoneConnection(const std::optional<QString>& deviceID, const std::optional<QString>&, bool isAndroid,
                               const std::optional<QUuid>&, const std::optional<quint64>&) override {
        phoneConnections.emplace_back(deviceID, isAndroid);
    }
    void updateAuthenticatedMediaDevice(const std::optional<QString>& deviceID,
                                        const std::optional<QString>&) override {
        mediaDevices.push_back(deviceID);
    }
    void updateEndpoint(bool enabled, int port, const std::optional<QString>& peer,
                        const std::optional<QUuid>& sourceKey, const std::optional<quint64>& connectionEpoch) override {
        endpoints.push_back({enabled, port, peer, sourceKey, connectionEpoch});
    }
    void resumePreparedConnection(const QString& peer, int port) override {
        resumed.append(peer + QLatin1Char(':') + QString::number(port));
    }

    std::optional<StudioMacLinkControlTarget> selected;
    std::vector<std::optional<StudioMacLinkControlTarget>> primaryTargets;
    std::vector<QUuid> revisions;
    QStringList disabledWith;
    int refreshCount = 0;
    std::vector<std::pair<std::optional<QString>, bool>> phoneConnections;
    std::vector<std::optional<QString>> mediaDevices;
    std::vector<Endpoint> endpoints;
    QStringList resumed;
};

}  // namespace framewell::test
