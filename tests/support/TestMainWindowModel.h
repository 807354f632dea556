#pragma once

#include "support/FakeFileReveal.h"
#include "support/FakeMainWindowPorts.h"
#include "ui/main-window/MainWindowModel.h"

#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace framewell::test {

// A main window's model over the test's scheduler, defaults and texts, its
// log lines in `sink` and its reveals in `reveal`; it reads empty facts.
struct TestMainWindowModel {
    TestMainWindowModel(platform::Scheduler& scheduler, platform::UserDefaults& defaults, const L10nManager& l10n)
        : model(std::make_unique<MainWindowModel>(MainWindowModel::Services{
              .scheduler = &scheduler,
              .defaults = &defaults,
              .l10n = &l10n,
              .logSink = &sink,
              .fileReveal = &reveal,
              .enhancement = nullptr,
              .phoneControl = nullptr,
              .readFacts = [] { return MainWindowFacts{}; },
              .bundle = {},
          })) {
        // Every toast the model shows, in order (a toast shown again with the
        // same text while still up counts once).
        QObject::connect(model.get(), &MainWindowModel::changed, model.get(), [this] {
            const MainWindowReporter& reporter = model->reporter();
            const bool shown = reporter.isToastShown();
            if (shown && (!toastUp || reporter.statusText() != toasts.back().text)) {
                toasts.push_back({reporter.statusText(), reporter.toastActionURL()});
            }
            toastUp = shown;
        });
    }

    struct Toast {
        QString text;
        std::optional<QUrl> action;
    };
    QString lastToast() const { return toasts.empty() ? QString() : toasts.back().text; }

    // The status-log lines, oldest first (the model keeps the newest first).
    QStringList lines() const {
        QStringList oldestFirst = model->reporter().logs();
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        return oldestFirst;
    }
    bool logContains(const QString& fragment) const {
        return std::any_of(model->reporter().logs().begin(), model->reporter().logs().end(),
                           [&fragment](const QString& line) { return line.contains(fragment); });
    }

    FakeMainWindowLogSink sink;
    FakeFileReveal reveal;
    std::unique_ptr<MainWindowModel> model;
    std::vector<Toast> toasts;
    bool toastUp = false;
};

}  // namespace framewell::test
