#pragma once

#include "ui/main-window/StatusColor.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace framewell {

class MainWindowModel;

// The one-line strip under the preview stage: the input signal with its
// status dot (red while recording) and, while a recording runs, its elapsed
// time and file size. Repaints on each change of the model. Main thread; the
// model must outlive it.
class StatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit StatusStrip(MainWindowModel& model, QWidget* parent = nullptr);

    // Shows the labels over the model's current facts.
    void refresh();

    // The colour a status colour is drawn in; the two label colours follow
    // `palette`.
    static QColor colorOf(StatusColor color, const QPalette& palette);
    // The status colour's name, as the dot's "statusColor" property holds it.
    static QString nameOf(StatusColor color);

private:
    MainWindowModel& model_;
    QLabel* indicator_;
    QLabel* signal_;
    QLabel* elapsed_;
    QLabel* size_;
};

}  // namespace framewell
