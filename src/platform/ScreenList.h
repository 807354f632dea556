#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace framewell::platform {

// One display as the windows see it. `number` names the same monitor across
// runs, re-plugs and changes of order; 0 is never a screen's number.
struct DisplayScreen {
    quint32 number = 0;
    QString name;
    QRect geometry;
    QRect availableGeometry;
    bool primary = false;

    friend bool operator==(const DisplayScreen&, const DisplayScreen&) = default;
};

// The displays attached now. Main thread.
class ScreenList {
public:
    virtual ~ScreenList() = default;
    // In the system's order.
    virtual std::vector<DisplayScreen> screens() const = 0;
    // The number of the display `window` lies on; nothing before it has one.
    virtual std::optional<quint32> screenNumberOf(const QWidget& window) const = 0;

    // The application's screens (QGuiApplication::screens()).
    static ScreenList& system();

    // A display's number from what identifies the monitor (the output's name
    // and the EDID's maker, model and serial): FNV-1a over those texts, so it
    // is the same in every run and on every machine, never 0.
    static quint32 stableNumber(const QString& name, const QString& manufacturer, const QString& model,
                                const QString& serialNumber);
    // The numbers of displays with these identities, in order. Two displays
    // alike in every field (or whose numbers collide) get distinct numbers:
    // the later one's is derived again from its own and its position.
    struct Identity {
        QString name;
        QString manufacturer;
        QString model;
        QString serialNumber;
    };
    static std::vector<quint32> numbersFor(const std::vector<Identity>& identities);
};

}  // namespace framewell::platform
