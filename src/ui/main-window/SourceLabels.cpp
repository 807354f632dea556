#include "ui/main-window/SourceLabels.h"

#include "app/L10nManager.h"
#include "ui/main-window/MainWindowFacts.h"

namespace framewell {

namespace {

using Kind = SingleSourceSidebarPresentation::Source::Kind;
using PhoneMode = PhoneSourceFacts::Mode;

const QString separator = QStringLiteral(" · ");
const QString linkBrand = QStringLiteral("RAVIK Link");

bool containsWord(const QString& text, const QString& word) { return text.contains(word, Qt::CaseInsensitive); }

}  // namespace

SourceLabels::SourceLabels(const MainWindowFacts& facts, const L10nManager& l10n)
    : facts_(facts), l10n_(l10n), presentation_(SingleSourceSidebarPresentation::decide(facts)) {}

QString SourceLabels::text(const char* key) const { return l10n_.text(QString::fromLatin1(key)); }

bool SourceLabels::isSingleSourceAudioReceiving() const {
    switch (presentation_.kind) {
    case Kind::retainedLink:
    case Kind::heldExternal:
        return !facts_.engine.externalVideoSourceUnavailable && facts_.engine.hasReceivedAudioSample;
    case Kind::primaryPhone:
        return facts_.phone.audioState == PhoneSourceFacts::AudioState::receiving;
    case Kind::nativeDevice:
    case Kind::none:
        return false;
    }
    return false;
}

QString SourceLabels::androidSourceDisplayName() const {
    const QString connected = facts_.phone.connectedDeviceName.trimmed();
    if (!connected.isEmpty()) {
        return connected;
    }
    const QString remembered = facts_.phone.rememberedRavikLinkDisplayName.trimmed();
    return remembered.isEmpty() ? text("android_source.device") : remembered;
}

QString SourceLabels::androidConnectionModeText() const {
    if (!facts_.phone.activeTransport) {
        return {};
    }
    return *facts_.phone.activeTransport == PhoneMode::ravikLink ? text("android_source.mode_link")
                                                                 : text("android_source.mode_usb");
}

QString SourceLabels::androidSourceEntryTitle() const {
    if (!facts_.phone.activeTransport) {
        return facts_.engine.isExternalVideoSourceActive ? facts_.engine.externalVideoSourceName
                                                         : text("android_source.entry");
    }
    return androidSourceDisplayName() + separator + androidConnectionModeText();
}

QString SourceLabels::phoneSourcePlatformName() const {
    if (facts_.phone.activeTransport != PhoneMode::ravikLink) {
        return QStringLiteral("Android");
    }
    const QString name = androidSourceDisplayName();
    if (containsWord(name, QStringLiteral("iPad"))) {
        return QStringLiteral("iPadOS");
    }
    if (containsWord(name, QStringLiteral("iPhone"))) {
        return QStringLiteral("iOS");
    }
    return facts_.phone.activeLinkDevicePlatform.value_or(QStringLiteral("Ravik Link"));
}

StatusColor SourceLabels::phoneSourceStatusColor() const {
    using State = PhoneSourceFacts::ConnectionState;
    switch (facts_.phone.state) {
    case State::connected:
        return facts_.phone.audioState == PhoneSourceFacts::AudioState::silentOrProtected ? StatusColor::amber
                                                                                          : StatusColor::green;
    case State::error:
        return StatusColor::red;
    case State::idle:
        return StatusColor::orange;
    case State::preparing:
        return StatusColor::blue;
    }
    return StatusColor::secondary;
}

QString SourceLabels::androidAudioStatusText() const {
    using Audio = PhoneSourceFacts::AudioState;
    switch (facts_.phone.audioState) {
    case Audio::idle:
        return text("android_source.audio_idle");
    case Audio::waiting:
        return text("android_source.audio_waiting");
    case Audio::receiving:
        return text("android_source.audio_receiving");
    case Audio::silentOrProtected:
        return text("android_source.audio_silent");
    }
    return {};
}

std::optional<QString> SourceLabels::linkSourceTitle() const {
    switch (presentation_.kind) {
    case Kind::retainedLink: {
        const QString name = retainedLinkDisplayName(presentation_.linkID);
        if (containsWord(name, linkBrand)) {
            return name;
        }
        const QString title = text("ravik_link.title");
        return containsWord(name, title) ? name : name + separator + title;
    }
    case Kind::heldExternal:
        return heldExternalSourceTitle();
    case Kind::primaryPhone:
        return androidSourceEntryTitle();
    case Kind::nativeDevice:
    case Kind::none:
        return std::nullopt;
    }
    return std::nullopt;
}

QString SourceLabels::retainedLinkDisplayName(const QUuid& linkID) const {
    for (const StudioFacts::RetainedLinkLayer& layer : facts_.studio.retainedLinkLayers) {
        if (layer.id == linkID) {
            return layer.displayName;
        }
    }
    QString name = facts_.engine.externalVideoSourceName;
    return name.remove(separator + linkBrand);
}

QString SourceLabels::heldExternalSourceTitle() const {
    const QString name = facts_.engine.externalVideoSourceName.trimmed();
    return name.isEmpty() ? text("ravik_link.title") : name;
}

QString SourceLabels::primarySourceKindTitle(const std::optional<MacPrimarySourceIdentity>& identity) const {
    using IdentityKind = MacPrimarySourceIdentity::Kind;
    if (!identity || identity->kind == IdentityKind::nativeCapture) {
        return text("android_source.device");
    }
    return identity->kind == IdentityKind::ravikLink ? text("ravik_link.title") : text("android_source.title");
}

QString SourceLabels::primarySourceModeText(const std::optional<MacPrimarySourceIdentity>& identity) const {
    using IdentityKind = MacPrimarySourceIdentity::Kind;
    if (!identity || identity->kind == IdentityKind::nativeCapture) {
        return QStringLiteral("—");
    }
    return identity->kind == IdentityKind::ravikLink ? text("android_source.mode_link")
                                                     : text("android_source.mode_usb");
}

std::optional<QString> SourceLabels::platformWordInName(const QString& name) {
    if (containsWord(name, QStringLiteral("iPad"))) {
        return QStringLiteral("iPadOS");
    }
    if (containsWord(name, QStringLiteral("iPhone")) || containsWord(name, QStringLiteral("iOS"))) {
        return QStringLiteral("iOS");
    }
    if (containsWord(name, QStringLiteral("Android"))) {
        return QStringLiteral("Android");
    }
    return std::nullopt;
}

QString SourceLabels::platformQualifiedLinkTitle(const QString& deviceName, const QString& fallback) const {
    const std::optional<QString> word = platformWordInName(deviceName);
    return word ? *word + separator + text("ravik_link.title") : fallback;
}

QString SourceLabels::linkControlPlatformName(const QUuid& linkID, const QString& deviceName) const {
    if (const std::optional<QString> word = platformWordInName(deviceName)) {
        return *word;
    }
    using Platform = StudioMacLinkControlTarget::Platform;
    const StudioMacLinkControlTarget* target = facts_.studio.linkControlTarget(linkID);
    if (target && target->platform == Platform::iOS) {
        return QStringLiteral("iOS");
    }
    if (target && target->platform == Platform::android) {
        return QStringLiteral("Android");
    }
    return text("ravik_link.title");
}

QString SourceLabels::sourceVideoCodecText() const {
    const QString h264 = QStringLiteral("H.264");
    switch (presentation_.kind) {
    case Kind::retainedLink:
        return h264;
    case Kind::heldExternal:
        return presentation_.identity && presentation_.identity->kind == MacPrimarySourceIdentity::Kind::ravikLink
                   ? h264
                   : facts_.engine.activePixelFormat;
    case Kind::primaryPhone:
        return facts_.phone.activeTransport == PhoneMode::ravikLink ? h264 : facts_.engine.activePixelFormat;
    case Kind::nativeDevice:
    case Kind::none:
        return QStringLiteral("-");
    }
    return QStringLiteral("-");
}

QString SourceLabels::externalSourceAudioStatusText() const {
    if (facts_.engine.externalVideoSourceUnavailable) {
        return text("device.audio_unavailable");
    }
    return facts_.engine.hasReceivedAudioSample ? text("android_source.audio_receiving_short")
                                                : text("android_source.audio_waiting");
}

StatusColor SourceLabels::audioStatusColor() const {
    if (facts_.engine.externalVideoSourceUnavailable) {
        return StatusColor::amber;
    }
    return facts_.engine.hasReceivedAudioSample ? StatusColor::green : StatusColor::secondary;
}

}  // namespace framewell
