// An exported preset file as Python's json module reads it: one document
// carrying the name the file was saved under, the older file it replaced
// gone whole, and no temporary file left beside it.
#include "enhance/enhancement/EnhancementPresetFiles.h"
#include "platform/Clock.h"
#include "platform/FakeFilePanels.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

constexpr const char* kPythonCheck = R"py(
import json, os, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    document = json.load(f)
json.dump({"name": document["name"], "format": document["format"], "version": document["version"],
           "preset": document["profile"]["preset"],
           "files": sorted(os.listdir(os.path.dirname(path)))}, sys.stdout, ensure_ascii=True)
)py";

TEST(EnhancementPresetExportPeerTest, PythonReadsTheExportUnderItsSavedName) {
    const std::optional<QString> python = findTool(QStringLiteral("python3"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3");

    TempDir dir;
    const QString fileName = QStringLiteral("\u00C9vening glow.json");
    const QString path = dir.file(fileName);
    writeFile(path, QByteArray(4096, 'x'));  // an older, longer file in the way
    platform::VirtualClock clock;
    platform::FakeFilePanels panels;
    panels.saveAnswers.push_back(path);
    const EnhancementPresetFiles files(panels, clock);

    ASSERT_EQ(files.exportPreset(EnhancementProfile::forPreset(EnhancementPreset::lowLatency), QStringLiteral("Night")),
              EnhancementPresetFiles::Status::exported(fileName));

    const ToolRun run = runTool(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonCheck), path});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(seen.value("name").toString(), QStringLiteral("\u00C9vening glow"));
    EXPECT_EQ(seen.value("format").toString(), QStringLiteral("ravik.enhancement-preset"));
    EXPECT_EQ(seen.value("version").toInteger(), 1);
    EXPECT_EQ(seen.value("preset").toString(), QStringLiteral("lowLatency"));
    EXPECT_EQ(seen.value("files").toVariant().toStringList(), QStringList{fileName});
}

}  // namespace
}  // namespace framewell::test
