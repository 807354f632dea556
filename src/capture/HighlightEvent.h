#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace framewell {

class L10nManager;

namespace platform {
class Scheduler;
}

// One saved or recorded highlight as the interface shows it. Shared by the
// lists that show it and observed for its thumbnail, the only field that
// changes after creation (once, from absent to an image). Main thread only.
class HighlightEvent final : public QObject {
    Q_OBJECT
public:
    // Reads one still of a movie at `atSeconds`, fitting inside `maxSize`,
    // honouring the track's display orientation; nothing when the movie
    // cannot be opened or has no frame there. Blocks while it decodes.
    using FrameGrabber = std::function<std::optional<QImage>(const QString& moviePath, double atSeconds, QSize maxSize)>;

    static constexpr double thumbnailTimeSeconds = 0.5;
    static constexpr QSize thumbnailMaxSize{160, 100};

    // `id` is new and random per event.
    HighlightEvent(QDateTime time, QString reason, std::optional<QString> savedURL = std::nullopt, int clipDuration = 0,
                   bool deferredToInbox = false, std::optional<QString> liveNote = std::nullopt,
                   QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const QDateTime& time() const { return time_; }
    const QString& reason() const { return reason_; }
    const std::optional<QString>& savedURL() const { return savedURL_; }  // local path of the saved clip
    int clipDuration() const { return clipDuration_; }                    // seconds; 0 when nothing was saved
    bool deferredToInbox() const { return deferredToInbox_; }
    const std::optional<QString>& liveNote() const { return liveNote_; }
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }

    void setThumbnail(std::optional<QImage> image);

    // Symbol, title and tint derived from `reason`: the first matching
    // fragment in a fixed order decides each of them.
    QString reasonSymbolName() const;
    QString reasonTitle(const L10nManager& l10n) const;
    QString reasonTitle() const;
    QColor reasonColor() const;

    // `time` as the lists show it: 24-hour "HH:mm:ss" in local time.
    static QString formattedTime(const QDateTime& time);

    // Grabs a still of the movie at 0.5 s with `grab` (on the caller's
    // thread, which should be a background one) and sets it as the event's
    // thumbnail on `mainScheduler`, unless the event is gone by then. A failed
    // grab leaves the event without a thumbnail.
    static void makeThumbnail(const QString& moviePath, QPointer<HighlightEvent> event, const FrameGrabber& grab,
                              platform::Scheduler& mainScheduler);

    // The grabber that decodes the movie file itself (local QuickTime/MPEG-4
    // movies only).
    static FrameGrabber movieFrameGrabber();

signals:
    void changed();

private:
    QUuid id_;
    QDateTime time_;
    QString reason_;
    std::optional<QString> savedURL_;
    int clipDuration_ = 0;
    bool deferredToInbox_ = false;
    std::optional<QString> liveNote_;
    std::optional<QImage> thumbnail_;
};

}  // namespace framewell
