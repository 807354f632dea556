#include "capture/engine/WidgetsPrimarySourceConfirmationPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <utility>

namespace framewell {

namespace {

bool canPresentOn(const QWidget* window) {
    if (window == nullptr || !window->isWindow() || !window->isVisible() || window->isMinimized()) {
        return false;
    }
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

// A dialog or sheet belongs to a window; the question goes on that window.
QWidget* topLevelOwner(QWidget* window) {
    while (window->parentWidget() != nullptr) {
        window = window->parentWidget()->window();
    }
    return window;
}

// Button texts are shown as written: a "&" is not a shortcut marker.
QString literalButtonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

QWidget* WidgetsPrimarySourceConfirmationPresenter::presentationWindow() {
    QWidget* window = QApplication::activeWindow();
    if (!canPresentOn(window)) {
        window = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (canPresentOn(candidate)) {
                window = candidate;
                break;
            }
        }
    }
    return window != nullptr ? topLevelOwner(window) : nullptr;
}

bool WidgetsPrimarySourceConfirmationPresenter::presentCriticalSheet(const Sheet& sheet,
                                                                     std::function<void(int response)> onResponse) {
    QWidget* window = presentationWindow();
    if (window == nullptr) {
        return false;
    }
    window->raise();
    window->activateWindow();

    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(sheet.messageText);
    box->setInformativeText(sheet.informativeText);
    // The informative text names a device that chose its own name: never
    // let it be read as markup.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton* first = box->addButton(literalButtonText(sheet.firstButton), QMessageBox::AcceptRole);
    QPushButton* second = box->addButton(literalButtonText(sheet.secondButton), QMessageBox::RejectRole);
    box->setDefaultButton(first);
    box->setEscapeButton(second);

    // One answer, whether the box finishes or is destroyed with its window.
    auto respond = std::make_shared<std::function<void(int)>>(std::move(onResponse));
    QObject::connect(box, &QDialog::finished, box, [box, first, respond] {
        if (auto call = std::exchange(*respond, nullptr)) {
            call(box->clickedButton() == first ? firstButtonResponse : secondButtonResponse);
        }
    });
    QObject::connect(box, &QObject::destroyed, [respond] {
        if (auto call = std::exchange(*respond, nullptr)) {
            call(secondButtonResponse);
        }
    });
    box->open();
    return true;
}

}  // namespace framewell
