#pragma once

#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/FakeFileReveal.h"
#include "support/FakeMainWindowPorts.h"
#include "support/TestL10nTable.h"
#include "ui/main-window/MainWindowModel.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>

namespace framewell::test {

// A model over in-memory defaults, a key-echoing text table, virtual time and
// recording fakes; the facts the model reads are `facts`, changed at will.
class MainWindowModelFixture : public ::testing::Test {
protected:
    std::unique_ptr<MainWindowModel> makeModel() {
        MainWindowModel::Services services;
        services.scheduler = &scheduler;
        services.defaults = &defaults;
        services.l10n = &l10n.manager();
        services.logSink = &sink;
        services.fileReveal = &reveal;
        services.enhancement = &enhancement;
        services.phoneControl = &phoneControl;
        services.readFacts = [this] {
            ++factReads;
            return facts;
        };
        services.bundle = bundle;
        return std::make_unique<MainWindowModel>(std::move(services));
    }

    TestL10nTable l10n{QJsonObject{}};
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::UserDefaults defaults;
    FakeMainWindowLogSink sink;
    FakeFileReveal reveal;
    FakeEnhancementHost enhancement;
    FakePhoneControlPort phoneControl;
    MainWindowFacts facts;
    MainWindowReporter::BundleVersion bundle{QStringLiteral("1.2.3"), QStringLiteral("45")};
    int factReads = 0;
};

}  // namespace framewell::test
