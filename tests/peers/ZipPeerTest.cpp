// Archives from MinimalZipArchiver read by real ZIP readers: Info-ZIP's
// unzip and zipinfo, and Python's zipfile module.
#include "app/diagnostics/MinimalZipArchiver.h"
#include "platform/FileOps.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace framewell;
namespace zip = framewell::MinimalZipArchiver;
using framewell::test::ToolRun;

namespace {

constexpr int kStartTimeoutMs = 10'000;
constexpr int kFinishTimeoutMs = 60'000;

// Readers in a UTF-8 locale, so non-ASCII names reach us as UTF-8.
QProcessEnvironment utf8Locale() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

// Runs one ZIP reader, bounded in time.
ToolRun runReader(const QString& program, const QStringList& arguments) {
    return test::runTool(program, arguments, utf8Locale(), kStartTimeoutMs, kFinishTimeoutMs);
}

// Lists every entry with its flags, method, time stamp and content, after
// testzip() has checked every CRC.
constexpr const char* kPythonReader = R"py(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    entries = [{
        "name": info.filename,
        "flag_bits": info.flag_bits,
        "compress_type": info.compress_type,
        "date_time": list(info.date_time),
        "is_dir": info.is_dir(),
        "data": base64.b64encode(archive.read(info)).decode("ascii"),
    } for info in archive.infolist()]
json.dump({"testzip": bad, "namelist": archive.namelist(), "entries": entries}, sys.stdout)
)py";

struct Fixture {
    QString name;
    QByteArray data;
};

// Binary content across all byte values, longer than one read chunk.
QByteArray binaryContent() {
    QByteArray bytes;
    bytes.reserve(70'000);
    quint32 state = 0x12345678;
    while (bytes.size() < 70'000) {
        state = state * 1'664'525U + 1'013'904'223U;
        bytes.append(static_cast<char>(state >> 24));
    }
    return bytes;
}

// The fixture tree in archive order.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> list = {
        {QStringLiteral(".hidden"), "hidden\n"},
        {QStringLiteral("empty.log"), ""},
        {QStringLiteral("readme.txt"), "Ravik Framewell diagnostics\n"},
        {QStringLiteral("reports/nested/deep/capture.bin"), binaryContent()},
        {QStringLiteral("reports/summary.json"), "{\"ok\":true}\n"},
        {QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE5\xBF\x97.txt"), "non-ASCII name\n"},
    };
    return list;
}

QStringList fixtureNames() {
    QStringList names;
    for (const Fixture& fixture : fixtures()) {
        names << fixture.name;
    }
    return names;
}

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

class ZipPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage_ = work_.file(QStringLiteral("stage"));
        for (const Fixture& fixture : fixtures()) {
            const QString path = stage_ + QLatin1Char('/') + fixture.name;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            test::writeFile(path, fixture.data);
        }
        ASSERT_TRUE(QDir().mkpath(stage_ + QStringLiteral("/empty-folder")));
    }

    // The archive of `folder`, written beside the stage with mode 0600.
    QString writeArchive(const QString& folder, const QString& fileName) {
        const auto archive = zip::zipDirectory(folder);
        EXPECT_TRUE(archive.has_value()) << (archive ? "" : archive.error().description().toStdString());
        const QString path = work_.file(fileName);
        const auto written = platform::files::atomicReplace(path, archive.value_or(QByteArray()), 0600);
        EXPECT_TRUE(written.has_value());
        return path;
    }

    test::TempDir work_;
    QString stage_;
};

TEST_F(ZipPeerTest, UnzipTestsEveryEntryWithoutErrors) {
    const std::optional<QString> unzip = test::findTool(QStringLiteral("unzip"));
    if (!unzip) {
        GTEST_SKIP() << "unzip is not installed; install the unzip package to run this check";
    }
    const QString archive = writeArchive(stage_, QStringLiteral("bundle.zip"));
    const ToolRun run = runReader(*unzip, {QStringLiteral("-t"), archive});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("No errors detected")) << run.out.toStdString();
    EXPECT_EQ(run.out.count(" OK\n"), static_cast<qsizetype>(fixtures().size())) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST_F(ZipPeerTest, UnzipExtractsTheTreeByteForByte) {
    const std::optional<QString> unzip = test::findTool(QStringLiteral("unzip"));
    if (!unzip) {
        GTEST_SKIP() << "unzip is not installed; install the unzip package to run this check";
    }
    const QString archive = writeArchive(stage_, QStringLiteral("bundle.zip"));
    const QString out = work_.file(QStringLiteral("extracted"));
    const ToolRun run = runReader(*unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), out});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    for (const Fixture& fixture : fixtures()) {
        EXPECT_EQ(test::contentOf(out + QLatin1Char('/') + fixture.name), fixture.data) << fixture.name.toStdString();
    }
}

TEST_F(ZipPeerTest, ZipinfoListsEveryName) {
    const std::optional<QString> zipinfo = test::findTool(QStringLiteral("zipinfo"));
    if (!zipinfo) {
        GTEST_SKIP() << "zipinfo is not installed; install the unzip package to run this check";
    }
    const QString archive = writeArchive(stage_, QStringLiteral("bundle.zip"));
    const ToolRun run = runReader(*zipinfo, {QStringLiteral("-1"), archive});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), fixtureNames());
}

TEST_F(ZipPeerTest, PythonZipfileReadsNamesFlagsAndContents) {
    const std::optional<QString> python = test::findTool(QStringLiteral("python3"));
    if (!python) {
        GTEST_SKIP() << "python3 is not installed; it is needed for the zipfile check";
    }
    const QString archive = writeArchive(stage_, QStringLiteral("bundle.zip"));
    const ToolRun run = runReader(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonReader), archive});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(result.value(QStringLiteral("testzip")).isNull()) << run.out.toStdString();

    QStringList namelist;
    for (const QJsonValue& name : result.value(QStringLiteral("namelist")).toArray()) {
        namelist << name.toString();
    }
    EXPECT_EQ(namelist, fixtureNames());

    const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(fixtures().size()));
    const QJsonArray firstStamp = entries.first().toObject().value(QStringLiteral("date_time")).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        const Fixture& fixture = fixtures()[static_cast<std::size_t>(i)];
        SCOPED_TRACE(fixture.name.toStdString());
        EXPECT_EQ(entry.value(QStringLiteral("name")).toString(), fixture.name);
        EXPECT_EQ(QByteArray::fromBase64(entry.value(QStringLiteral("data")).toString().toLatin1()), fixture.data);
        EXPECT_EQ(entry.value(QStringLiteral("compress_type")).toInt(-1), 0);  // stored
        EXPECT_FALSE(entry.value(QStringLiteral("is_dir")).toBool());
        EXPECT_EQ(entry.value(QStringLiteral("date_time")).toArray(), firstStamp);
        const int flags = entry.value(QStringLiteral("flag_bits")).toInt(-1);
        EXPECT_EQ((flags & 0x800) != 0, !isAscii(fixture.name)) << "flag_bits " << flags;
    }
}

TEST_F(ZipPeerTest, PythonZipfileReadsAnEmptyArchive) {
    const std::optional<QString> python = test::findTool(QStringLiteral("python3"));
    if (!python) {
        GTEST_SKIP() << "python3 is not installed; it is needed for the zipfile check";
    }
    const QString archive = writeArchive(stage_ + QStringLiteral("/empty-folder"), QStringLiteral("empty.zip"));
    EXPECT_EQ(test::contentOf(archive).size(), 22);
    const ToolRun run = runReader(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonReader), archive});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(result.value(QStringLiteral("testzip")).isNull());
    EXPECT_TRUE(result.value(QStringLiteral("namelist")).toArray().isEmpty());
}

}  // namespace
