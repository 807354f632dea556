#include "capture/engine/PrimarySourceConfirmation.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/PrimarySourceConfirmationPresenter.h"

#include <utility>

namespace framewell {

struct PrimarySourceConfirmation::State {
    std::optional<MacPrimarySourceIdentity> confirmed;
};

namespace {

const QString category = QStringLiteral("PhoneSource");

bool isHidden(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool stillValid(const std::function<bool()>& check) { return !check || check(); }

// Calls the wrapped completion at most once, whatever the presenter does.
std::function<void(bool)> once(std::function<void(bool)> completion) {
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(completion));
    return [pending](bool accepted) {
        if (auto call = std::exchange(*pending, nullptr)) {
            call(accepted);
        }
    };
}

}  // namespace

PrimarySourceConfirmation::PrimarySourceConfirmation(PrimarySourceConfirmationPresenter& presenter,
                                                     const L10nManager& l10n, FileLogger& logger)
    : presenter_(presenter), l10n_(l10n), logger_(logger), state_(std::make_shared<State>()) {}

PrimarySourceConfirmation::~PrimarySourceConfirmation() = default;

void PrimarySourceConfirmation::setConfirmedPrimarySource(std::optional<MacPrimarySourceIdentity> identity) {
    state_->confirmed = std::move(identity);
}

const std::optional<MacPrimarySourceIdentity>& PrimarySourceConfirmation::confirmedPrimarySource() const {
    return state_->confirmed;
}

QString PrimarySourceConfirmation::sanitizedDisplayName(const QString& displayName) {
    // Work on code points (a broken surrogate reads as U+FFFD) so a pair is
    // never split by the cut.
    QList<char32_t> kept;
    for (const uint codePoint : displayName.toUcs4()) {
        if (!isHidden(codePoint)) {
            kept.append(codePoint);
        }
    }
    const QString cleaned = QString::fromUcs4(kept.constData(), kept.size()).trimmed();
    const QList<uint> codePoints = cleaned.toUcs4();
    if (codePoints.size() <= maxDisplayNameLength) {
        return cleaned;
    }
    QList<char32_t> head;
    for (qsizetype i = 0; i < maxDisplayNameLength - 1; ++i) {
        head.append(codePoints.at(i));
    }
    return QString::fromUcs4(head.constData(), head.size()).trimmed() + QChar(0x2026);
}

void PrimarySourceConfirmation::confirmPrimarySource(const Request& request,
                                                     std::function<void(bool accepted)> completion) {
    auto finish = once(std::move(completion));
    if (!stillValid(request.isStillValid)) {
        logger_.log(QStringLiteral("W"), category, QStringLiteral("Primary source confirmation rejected before presentation"));
        finish(false);
        return;
    }
    const bool mayPassUnasked = !request.forceQuestion && request.identityAuthenticated &&
                                !request.identity.isWirelessADB() && state_->confirmed == request.identity;
    if (mayPassUnasked) {
        finish(true);
        return;
    }

    const std::optional<MacPrimarySourceIdentity> snapshot = state_->confirmed;
    const PrimarySourceConfirmationPresenter::Sheet sheet{
        l10n_.localized(QStringLiteral("source.confirm_title")),
        l10n_.localized(QStringLiteral("source.confirm_message"), {sanitizedDisplayName(request.displayName)}),
        l10n_.localized(QStringLiteral("device.switch")),
        l10n_.localized(QStringLiteral("common.cancel")),
    };
    std::weak_ptr<State> weakState = state_;
    FileLogger* logger = &logger_;
    auto answered = std::make_shared<bool>(false);
    auto onResponse = [weakState, logger, snapshot, isStillValid = request.isStillValid, finish, answered,
                       identity = request.identity](int response) {
        if (std::exchange(*answered, true)) {
            return;  // one answer per question
        }
        const std::shared_ptr<State> state = weakState.lock();
        const bool accepted = state && response == PrimarySourceConfirmationPresenter::firstButtonResponse &&
                              state->confirmed == snapshot && stillValid(isStillValid);
        if (accepted) {
            state->confirmed = identity;
            logger->log(QStringLiteral("I"), category, QStringLiteral("Primary source confirmation accepted"));
        } else {
            logger->log(QStringLiteral("W"), category, QStringLiteral("Primary source confirmation declined or expired"));
        }
        finish(accepted);
    };
    if (!presenter_.presentCriticalSheet(sheet, std::move(onResponse))) {
        logger_.log(QStringLiteral("W"), category, QStringLiteral("Primary source confirmation has no presentation window"));
        finish(false);
        return;
    }
    logger_.log(QStringLiteral("I"), category, QStringLiteral("Primary source confirmation presented"));
}

}  // namespace framewell
