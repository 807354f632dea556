#pragma once

#include "ui/main-window/PhoneControlPort.h"

namespace framewell {

// The phone controls while the application has none: no target is ever
// selected and every re-pointing is dropped. Adapters over the director and
// the iOS controls take its place.
class DetachedPhoneControlPort final : public PhoneControlPort {
public:
    void updatePrimaryLinkControlTarget(const std::optional<StudioMacLinkControlTarget>&) override {}
    std::optional<StudioMacLinkControlTarget> selectedLinkControlTarget() const override { return std::nullopt; }

    void setBindingRevision(const QUuid&) override {}
    void disableIOSAIControl(const QString&) override {}
    void refreshIOSAIControl() override {}
    void updatePhoneConnection(const std::optional<QString>&, const std::optional<QString>&, bool,
                               const std::optional<QUuid>&, const std::optional<quint64>&) override {}

    void updateAuthenticatedMediaDevice(const std::optional<QString>&, const std::optional<QString>&) override {}
    void updateEndpoint(bool, int, const std::optional<QString>&, const std::optional<QUuid>&,
                        const std::optional<quint64>&) override {}
    void resumePreparedConnection(const QString&, int) override {}
};

}  // namespace framewell
