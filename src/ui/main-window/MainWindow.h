#pragma once

#include "ui/main-window/MainWindowContent.h"

#include <QMainWindow>
#include <QPointer>

namespace framewell {

class MainWindowModel;

// The application's main window, identifier "main": `root` as its central
// widget, which holds `content` (the preview stage, the toast band and the
// status strip) somewhere inside it. Main thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* identifier = "main";

    MainWindow(QWidget* root, MainWindowContent& content, QWidget* parent = nullptr);

    // The content and its model; null once the content was replaced.
    MainWindowContent* content() const { return content_; }
    MainWindowModel* model() const;

private:
    QPointer<MainWindowContent> content_;
};

}  // namespace framewell
