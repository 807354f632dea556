// The still-export recipe as Python's json reads it from the clipboard text:
// every object's keys in sorted order and the single-precision settings as
// the exact doubles they widen to.
#include "enhance/EnhancementControllerFixture.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace framewell::test {
namespace {

constexpr const char* kPythonCheck = R"py(
import json, struct, sys
def sorted_object(pairs):
    keys = [key for key, _ in pairs]
    if keys != sorted(keys):
        sys.exit("keys not sorted: %r" % keys)
    return dict(pairs)
with open(sys.argv[1], encoding="utf-8") as f:
    recipe = json.load(f, object_pairs_hook=sorted_object)
def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]
protection = recipe["chain"]["protection"]
json.dump({"schemaVersion": recipe["schemaVersion"],
           "schemaIsInt": isinstance(recipe["schemaVersion"], int),
           "backend": recipe["backend"],
           "hudIsSingle055": protection["hudTextProtection"] == single(0.55),
           "skinIsSingle04": protection["skinProtection"] == single(0.4),
           "source": [recipe["source"]["width"], recipe["source"]["height"]]}, sys.stdout)
)py";

class ExportRecipePeerTest : public EnhancementControllerFixture {};

TEST_F(ExportRecipePeerTest, PythonReadsTheCopiedRecipe) {
    const std::optional<QString> python = findTool(QStringLiteral("python3"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3");

    V21VideoEnhancementController& made = make();
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.cleanLayers = {{0.25F, 0.5F, 0.75F, 0.125F}, {0.5F, 0.25F, 1.0F, 0.0F}};
    profile.protection = {0.55F, 0.4F};
    made.setUserProfile(profile);
    made.setMasterEnabled(true, false);
    made.copyExportRecipe();
    ASSERT_EQ(clipboard.writes.size(), 1);

    const QString path = temp.file(QStringLiteral("recipe.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = clipboard.writes.front().toUtf8();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    const ToolRun run = runTool(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonCheck), path});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(run.out).object(), QJsonDocument::fromJson(R"({
        "schemaVersion": 2, "schemaIsInt": true, "backend": "apple-metalfx-spatial",
        "hudIsSingle055": true, "skinIsSingle04": true, "source": [1920, 1080]
    })").object()) << run.out.toStdString();
}

}  // namespace
}  // namespace framewell::test
