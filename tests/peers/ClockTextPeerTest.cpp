// The "system" clock text against ICU as Python sees it (python3-icu): the
// pattern generator's best pattern for "MMddjmm" and the date it formats, for
// locales with a 12-hour clock, a 24-hour clock and their own symbols.
#include "account/UserDataUIState.h"
#include "platform/LocaleDateFormat.h"
#include "support/ToolRunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

constexpr const char* kPythonClock = R"py(
import icu, json, sys
locale, zone, seconds = icu.Locale(sys.argv[1]), sys.argv[2], float(sys.argv[3])
pattern = icu.DateTimePatternGenerator.createInstance(locale).getBestPattern("MMddjmm")
formatter = icu.SimpleDateFormat(pattern, locale)
formatter.setTimeZone(icu.TimeZone.createTimeZone(zone))
json.dump({"pattern": pattern, "text": formatter.format(seconds)}, sys.stdout)
)py";

TEST(ClockTextPeerTest, SystemFormatMatchesIcusBestPattern) {
    const std::optional<QString> python = findPythonWith(QStringLiteral("import icu"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3 with python3-icu");
    QProcessEnvironment utf8;
    utf8.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));

    const QDateTime evening(QDate(2026, 3, 7), QTime(21, 5, 30), Qt::UTC);
    const QDateTime morning(QDate(2026, 12, 31), QTime(8, 59), Qt::UTC);
    for (const char* locale : {"en_US", "de_DE", "ja_JP"}) {
        for (const QDateTime& date : {evening, morning}) {
            for (const QByteArray& zone : {QByteArray("UTC"), QByteArray("Europe/Berlin"), QByteArray("Asia/Tokyo")}) {
                SCOPED_TRACE(std::string(locale) + " " + zone.toStdString() + " " + date.toString().toStdString());
                const ToolRun run =
                    runTool(*python,
                            {QStringLiteral("-c"), QString::fromLatin1(kPythonClock), QString::fromLatin1(locale),
                             QString::fromLatin1(zone), QString::number(date.toSecsSinceEpoch())},
                            utf8);
                ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
                const QJsonObject expected = QJsonDocument::fromJson(run.out).object();
                EXPECT_EQ(platform::LocaleDateFormat::bestPattern(QStringLiteral("MMddjmm"), QString::fromLatin1(locale)),
                          expected.value(QStringLiteral("pattern")).toString());
                EXPECT_EQ(UserDataUIState::clockText(date, QStringLiteral("system"), QString::fromLatin1(locale), zone),
                          expected.value(QStringLiteral("text")).toString());
            }
        }
    }
}

}  // namespace
}  // namespace framewell::test
