#include "capture/HighlightEvent.h"

#include "app/L10nManager.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "platform/codec/MovieFrameGrabber.h"

#include <array>

namespace framewell {

namespace {

// One row per fragment, tested in this order; a null entry means the row
// does not decide that value and the search goes on.
struct ReasonRule {
    const char* fragment;
    const char* symbol;
    const char* titleKey;
    std::optional<QColor> color;
};

// The toolkit's standard named tints.
const QColor cyan = QColor::fromRgbF(0.196f, 0.678f, 0.902f);
const QColor orange = QColor::fromRgbF(1.0f, 0.6235f, 0.0392f);
const QColor purple = QColor::fromRgbF(0.686f, 0.322f, 0.871f);
const QColor pink = QColor::fromRgbF(1.0f, 0.176f, 0.333f);
const QColor blue = QColor::fromRgbF(0.0f, 0.478f, 1.0f);
const QColor red = QColor::fromRgbF(1.0f, 0.231f, 0.188f);
const QColor yellow = QColor::fromRgbF(1.0f, 0.8f, 0.0f);

constexpr const char* textRecognitionFragment = "text_recognition";
constexpr qsizetype textRecognitionPrefixLength = 17;  // "text_recognition-"

const std::array<ReasonRule, 9>& reasonRules() {
    static const std::array<ReasonRule, 9> rules{{
        {"audio", "waveform", "highlight.audio_spike", cyan},
        {"visual", "eye", "highlight.visual_change", orange},
        {"text", "text.viewfinder", nullptr, purple},
        {textRecognitionFragment, nullptr, nullptr, std::nullopt},  // title handled apart: not looked up
        {"AI", "brain", nullptr, purple},
        {"AI+av", nullptr, "highlight.ai_av_combined", std::nullopt},
        {"combined", "wand.and.stars", "highlight.av_combined", pink},
        {"manual", "hand.tap", "highlight.manual", blue},
        {"timed", "timer", "highlight.timer", std::nullopt},
    }};
    return rules;
}

constexpr const char* limitFragment = "limit";

bool contains(const QString& reason, const char* fragment) {
    return reason.contains(QLatin1String(fragment), Qt::CaseSensitive);
}

}  // namespace

HighlightEvent::HighlightEvent(QDateTime time, QString reason, std::optional<QString> savedURL, int clipDuration,
                               bool deferredToInbox, std::optional<QString> liveNote, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      time_(std::move(time)),
      reason_(std::move(reason)),
      savedURL_(std::move(savedURL)),
      clipDuration_(clipDuration),
      deferredToInbox_(deferredToInbox),
      liveNote_(std::move(liveNote)) {}

void HighlightEvent::setThumbnail(std::optional<QImage> image) {
    platform::assertMainThread();
    thumbnail_ = std::move(image);
    emit changed();
}

QString HighlightEvent::reasonSymbolName() const {
    for (const ReasonRule& rule : reasonRules()) {
        if (rule.symbol != nullptr && contains(reason_, rule.fragment)) {
            return QString::fromLatin1(rule.symbol);
        }
    }
    return QStringLiteral("star.fill");
}

QString HighlightEvent::reasonTitle(const L10nManager& l10n) const {
    for (const ReasonRule& rule : reasonRules()) {
        if (rule.fragment == textRecognitionFragment && contains(reason_, rule.fragment)) {
            return reason_.mid(textRecognitionPrefixLength);
        }
        if (rule.titleKey != nullptr && contains(reason_, rule.fragment)) {
            return l10n.text(QString::fromLatin1(rule.titleKey));
        }
    }
    if (contains(reason_, limitFragment)) {
        return l10n.text(QStringLiteral("highlight.limit_exceeded"));
    }
    return reason_;
}

QString HighlightEvent::reasonTitle() const { return reasonTitle(L10nManager::shared()); }

QColor HighlightEvent::reasonColor() const {
    for (const ReasonRule& rule : reasonRules()) {
        if (rule.color && contains(reason_, rule.fragment)) {
            return *rule.color;
        }
    }
    if (contains(reason_, limitFragment)) {
        return red;
    }
    return yellow;
}

QString HighlightEvent::formattedTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

void HighlightEvent::makeThumbnail(const QString& moviePath, QPointer<HighlightEvent> event, const FrameGrabber& grab,
                                   platform::Scheduler& mainScheduler) {
    std::optional<QImage> image = grab(moviePath, thumbnailTimeSeconds, thumbnailMaxSize);
    if (!image || image->isNull()) {
        return;
    }
    // A grabber that ignores the bound must not put a full frame in a list.
    if (image->width() > thumbnailMaxSize.width() || image->height() > thumbnailMaxSize.height()) {
        *image = image->scaled(thumbnailMaxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    mainScheduler.post([event = std::move(event), still = std::move(*image)]() mutable {
        if (event) {
            event->setThumbnail(std::move(still));
        }
    });
}

HighlightEvent::FrameGrabber HighlightEvent::movieFrameGrabber() {
    return [](const QString& moviePath, double atSeconds, QSize maxSize) -> std::optional<QImage> {
        auto still = platform::MovieFrameGrabber::grab(moviePath, atSeconds, maxSize);
        if (!still) {
            return std::nullopt;  // a clip without a still simply shows none
        }
        const int width = still->size.width();
        // Wraps the grabber's buffer, then copies it so the image owns its pixels.
        return QImage(reinterpret_cast<const uchar*>(still->pixels.constData()), width, still->size.height(),
                      qsizetype(width) * 4, QImage::Format_RGB32)
            .copy();
    };
}

}  // namespace framewell
