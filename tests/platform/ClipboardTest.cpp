#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using framewell::platform::Clipboard;

namespace {

TEST(Clipboard, ReplacesTheApplicationsClipboardText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"), QClipboard::Clipboard);
    Clipboard::system().setText(QStringLiteral("Ravik Framewell\nSignal: locked · 1080p"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
              QStringLiteral("Ravik Framewell\nSignal: locked · 1080p"));
    EXPECT_EQ(Clipboard::system().text(), QStringLiteral("Ravik Framewell\nSignal: locked · 1080p"));
    Clipboard::system().setText(QString());
    EXPECT_EQ(Clipboard::system().text(), QString());
}

}  // namespace
