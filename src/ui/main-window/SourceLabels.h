#pragma once

#include "capture/engine/MacPrimarySourceIdentity.h"
#include "ui/main-window/SingleSourceSidebarPresentation.h"
#include "ui/main-window/StatusColor.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// Words for the single workspace's source and the phone behind it. Every
// function reads the facts, resolves its text keys and changes nothing.
class SourceLabels {
public:
    SourceLabels(const MainWindowFacts& facts, const L10nManager& l10n);

    const SingleSourceSidebarPresentation::Source& presentation() const { return presentation_; }
    bool isSingleSourceAudioReceiving() const;

    // The phone-source entry.
    QString androidSourceDisplayName() const;
    QString androidConnectionModeText() const;  // empty without a transport
    QString androidSourceEntryTitle() const;
    QString phoneSourcePlatformName() const;
    StatusColor phoneSourceStatusColor() const;
    QString androidAudioStatusText() const;

    // The single source.
    std::optional<QString> linkSourceTitle() const;
    QString retainedLinkDisplayName(const QUuid& linkID) const;
    QString heldExternalSourceTitle() const;
    QString primarySourceKindTitle(const std::optional<MacPrimarySourceIdentity>& identity) const;
    QString primarySourceModeText(const std::optional<MacPrimarySourceIdentity>& identity) const;
    QString platformQualifiedLinkTitle(const QString& deviceName, const QString& fallback) const;
    QString linkControlPlatformName(const QUuid& linkID, const QString& deviceName) const;
    QString sourceVideoCodecText() const;

    // Audio of an external source.
    QString externalSourceAudioStatusText() const;
    StatusColor audioStatusColor() const;

    // "iPadOS", "iOS" or "Android" by what the name contains (in that
    // order, ignoring case); none otherwise.
    static std::optional<QString> platformWordInName(const QString& name);

private:
    QString text(const char* key) const;

    const MainWindowFacts& facts_;
    const L10nManager& l10n_;
    SingleSourceSidebarPresentation::Source presentation_;
};

}  // namespace framewell
