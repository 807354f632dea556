// Replays every fuzz target's seeds and every crash input ever found. A crash,
// a sanitizer report or an invariant a target checks ends the process, so the
// test fails until the parser is fixed; a hang runs into CTest's timeout.

#include "FuzzRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const QString kFuzzDir = QStringLiteral(RAVIK_FUZZ_DIR);

QStringList inputsIn(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const auto& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name == QLatin1String("README.md"))
            continue;
        files << dir.filePath(name);
    }
    return files;
}

class FuzzRegression : public ::testing::TestWithParam<fuzz::RegisteredTarget> {};

TEST_P(FuzzRegression, ReplaysSeedsAndCrashInputs) {
    const auto target = GetParam();
    const auto seeds = inputsIn(kFuzzDir + QStringLiteral("/corpus/") + QLatin1String(target.name));
    const auto crashes = inputsIn(kFuzzDir + QStringLiteral("/regressions/") + QLatin1String(target.name));
    ASSERT_FALSE(seeds.isEmpty()) << "every target keeps at least one seed";
    for (const auto& path : seeds + crashes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray input = file.readAll();
        // Printed before the call: if the parser crashes, this names the input.
        std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(input.size()));
        target.entry(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(fuzz::registeredTargets()),
                         [](const auto& param) { return std::string(param.param.name); });

// A folder whose name matches no target would never be replayed.
TEST(FuzzRegressionLayout, EveryInputFolderBelongsToATarget) {
    QSet<QString> names;
    for (const auto& target : fuzz::registeredTargets())
        names.insert(QLatin1String(target.name));
    for (const auto* kind : {"corpus", "regressions"}) {
        const QDir dir(kFuzzDir + QLatin1Char('/') + QLatin1String(kind));
        for (const auto& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(names.contains(folder)) << kind << "/" << folder.toStdString() << " matches no fuzz target";
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
