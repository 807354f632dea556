#include "platform/ScreenList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace framewell::platform {

namespace {

constexpr quint32 fnvOffsetBasis = 2166136261U;
constexpr quint32 fnvPrime = 16777619U;

quint32 fnv1a(quint32 hash, const QByteArray& bytes) {
    for (const char byte : bytes) {
        hash ^= static_cast<quint8>(byte);
        hash *= fnvPrime;
    }
    return hash;
}

quint32 nonZero(quint32 number) { return number == 0 ? 1 : number; }

ScreenList::Identity identityOf(const QScreen& screen) {
    return {screen.name(), screen.manufacturer(), screen.model(), screen.serialNumber()};
}

class ApplicationScreenList final : public ScreenList {
public:
    std::vector<DisplayScreen> screens() const override {
        const QList<QScreen*> all = QGuiApplication::screens();
        const std::vector<quint32> numbers = numbersOf(all);
        const QScreen* primary = QGuiApplication::primaryScreen();
        std::vector<DisplayScreen> result;
        result.reserve(numbers.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QScreen* screen = all[i];
            result.push_back({numbers[static_cast<size_t>(i)], screen->name(), screen->geometry(),
                              screen->availableGeometry(), screen == primary});
        }
        return result;
    }

    std::optional<quint32> screenNumberOf(const QWidget& window) const override {
        const QWindow* handle = window.window()->windowHandle();
        const QScreen* screen = handle != nullptr ? handle->screen() : window.screen();
        const QList<QScreen*> all = QGuiApplication::screens();
        const qsizetype index = all.indexOf(screen);
        if (screen == nullptr || index < 0) {
            return std::nullopt;
        }
        return numbersOf(all)[static_cast<size_t>(index)];
    }

private:
    static std::vector<quint32> numbersOf(const QList<QScreen*>& all) {
        std::vector<Identity> identities;
        identities.reserve(static_cast<size_t>(all.size()));
        for (const QScreen* screen : all) {
            identities.push_back(identityOf(*screen));
        }
        return numbersFor(identities);
    }
};

}  // namespace

quint32 ScreenList::stableNumber(const QString& name, const QString& manufacturer, const QString& model,
                                 const QString& serialNumber) {
    quint32 hash = fnvOffsetBasis;
    // A separator no field holds, so ("ab", "c") and ("a", "bc") differ.
    for (const QString* field : {&name, &manufacturer, &model, &serialNumber}) {
        hash = fnv1a(hash, field->toUtf8());
        hash = fnv1a(hash, QByteArray(1, '\0'));
    }
    return nonZero(hash);
}

std::vector<quint32> ScreenList::numbersFor(const std::vector<Identity>& identities) {
    std::vector<quint32> numbers;
    numbers.reserve(identities.size());
    for (size_t i = 0; i < identities.size(); ++i) {
        const Identity& id = identities[i];
        quint32 number = stableNumber(id.name, id.manufacturer, id.model, id.serialNumber);
        while (std::ranges::find(numbers, number) != numbers.end()) {
            number = nonZero(fnv1a(number, QByteArray::number(static_cast<qulonglong>(i))));
        }
        numbers.push_back(number);
    }
    return numbers;
}

ScreenList& ScreenList::system() {
    static ApplicationScreenList list;
    return list;
}

}  // namespace framewell::platform
