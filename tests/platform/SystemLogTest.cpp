#include "platform/SystemLog.h"

#include <gtest/gtest.h>

using framewell::platform::SystemLog;

TEST(SystemLogTest, EntryCarriesTheCategoryAsPrefixAndTheMessageVerbatim) {
    struct Case {
        QString category;
        QString message;
        QByteArray expected;
    };
    const Case cases[] = {
        {QStringLiteral("ContentView"), QStringLiteral("Recording started"), "[ContentView] Recording started"},
        {QStringLiteral("ContentView"), QString(), "[ContentView] "},
        // A format directive is text, never expanded.
        {QStringLiteral("Capture"), QStringLiteral("100%s done %n ü"), "[Capture] 100%s done %n \xc3\xbc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemLog::entryText(c.category, c.message), c.expected);
    }
    EXPECT_STREQ(SystemLog::ident, "com.ravik.framewell");
}

TEST(SystemLogTest, SystemLogAcceptsEntriesWithoutALogDaemon) {
    // The journal may be absent (containers, CI): an entry is then lost, not
    // an error, and the call returns.
    SystemLog& log = SystemLog::system();
    EXPECT_EQ(&log, &SystemLog::system());
    log.info(QStringLiteral("ContentView"), QStringLiteral("%s%s%s%n"));
}
