// A preset file as Python's json and datetime read it: the keys of every
// object in sorted order and the export time a valid ISO 8601 UTC time.
#include "imaging/enhancement/EnhancementPresetDocument.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

constexpr const char* kPythonCheck = R"py(
import datetime, json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    document = json.load(f)
top = list(document.keys())
if top != ["exportedAt", "format", "name", "platform", "profile", "version"]:
    sys.exit("top-level keys: %r" % top)
def check_sorted(value, path):
    if isinstance(value, dict):
        keys = list(value.keys())
        if keys != sorted(keys):
            sys.exit("keys of %s not sorted: %r" % (path, keys))
        for key, nested in value.items():
            check_sorted(nested, path + "." + key)
    elif isinstance(value, list):
        for index, nested in enumerate(value):
            check_sorted(nested, "%s[%d]" % (path, index))
check_sorted(document["profile"], "profile")
stamp = document["exportedAt"]
if not stamp.endswith("Z"):
    sys.exit("exportedAt has no Z: %r" % stamp)
when = datetime.datetime.fromisoformat(stamp[:-1] + "+00:00")
json.dump({"epoch": int(when.timestamp()), "offset": when.utcoffset().total_seconds(),
           "microsecond": when.microsecond, "profileKeys": len(document["profile"])}, sys.stdout)
)py";

TEST(EnhancementPresetDocumentPeerTest, PythonReadsSortedKeysAndTheExportTime) {
    const std::optional<QString> python = findTool(QStringLiteral("python3"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3");

    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.cleanLayers = {{0.25F, 0.5F, 0.75F, 0.125F}, {0.5F, 0.25F, 1.0F, 0.0F}};
    profile.customExclusionRect = NormalizedRect{0.015, 0.7, 0.215, 0.275};
    const QDateTime exportedAt(QDate(2026, 12, 17), QTime(23, 40, 5, 999), QTimeZone::utc());
    const auto bytes = EnhancementPresetDocument::encode(profile, QStringLiteral("Évening"), exportedAt);
    ASSERT_TRUE(bytes.has_value());

    TempDir dir;
    const QString path = dir.file(QStringLiteral("preset.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(*bytes), bytes->size());
    file.close();

    const ToolRun run = runTool(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonCheck), path});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(seen.value("epoch").toInteger(), exportedAt.toSecsSinceEpoch());
    EXPECT_EQ(seen.value("offset").toDouble(), 0.0);
    EXPECT_EQ(seen.value("microsecond").toInteger(), 0);  // whole seconds
    EXPECT_EQ(seen.value("profileKeys").toInteger(), profile.toJson().size());
}

}  // namespace
}  // namespace framewell::test
