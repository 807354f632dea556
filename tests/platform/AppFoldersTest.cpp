#include "platform/AppFolders.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

using namespace framewell::platform;
using framewell::test::TempDir;

namespace {

QProcessEnvironment environmentOf(const std::vector<std::pair<const char*, QString>>& variables) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), value);
    }
    return environment;
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

const QString home = QStringLiteral("/home/ana");

}  // namespace

TEST(AppFolders, FollowsTheXdgVariablesAndIgnoresRelativeOnes) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QString>> variables;
        QString config, data, cache, logs;
    };
    const std::vector<Case> cases = {
        {"unset",
         {{"HOME", home}},
         "/home/ana/.config/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell",
         "/home/ana/.cache/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell/Logs"},
        {"set",
         {{"HOME", home}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/srv/data/"}, {"XDG_CACHE_HOME", "/tmp/c"}},
         "/cfg/RavikFramewell",
         "/srv/data/RavikFramewell",
         "/tmp/c/RavikFramewell",
         "/srv/data/RavikFramewell/Logs"},
        {"relative",
         {{"HOME", home}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./data"}, {"XDG_CACHE_HOME", "~/cache"}},
         "/home/ana/.config/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell",
         "/home/ana/.cache/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell/Logs"},
        {"empty",
         {{"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}},
         "/home/ana/.config/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell",
         "/home/ana/.cache/RavikFramewell",
         "/home/ana/.local/share/RavikFramewell/Logs"},
    };
    for (const Case& c : cases) {
        const AppFolders folders(environmentOf(c.variables), QStringLiteral("com.ravik.capture.macos"));
        EXPECT_EQ(folders.config(), c.config) << c.name;
        EXPECT_EQ(folders.data(), c.data) << c.name;
        EXPECT_EQ(folders.cache(), c.cache) << c.name;
        EXPECT_EQ(folders.logs(), c.logs) << c.name;
    }
}

TEST(AppFolders, OnlyTheExactLabIdentifierSelectsTheLabFolder) {
    const std::pair<QString, QString> cases[] = {
        {QString::fromLatin1(AppFolders::labBundleIdentifier), "RavikFramewell-V21Lab"},
        {"com.ravik.capture.macos", "RavikFramewell"},
        {"com.ravik.capture.macos.v21lab.extra", "RavikFramewell"},
        {"COM.RAVIK.CAPTURE.MACOS.V21LAB", "RavikFramewell"},
        {"", "RavikFramewell"},
    };
    for (const auto& [identifier, folder] : cases) {
        EXPECT_EQ(AppFolders::applicationFolderName(identifier), folder) << identifier.toStdString();
        const AppFolders folders(environmentOf({{"HOME", home}}), identifier);
        EXPECT_EQ(folders.config(), QStringLiteral("/home/ana/.config/") + folder);
    }
}

TEST(AppFolders, CurrentUsesTheBuildIdentifier) {
    EXPECT_FALSE(bundleIdentifier().isEmpty());
    const AppFolders& folders = AppFolders::current();
    EXPECT_EQ(&folders, &AppFolders::current());
    EXPECT_TRUE(folders.config().endsWith(QLatin1Char('/') + AppFolders::applicationFolderName(bundleIdentifier())));
    EXPECT_TRUE(QDir::isAbsolutePath(folders.config()));
}

TEST(AppFoldersPrivateTemp, UsesThePrivateRuntimeFolder) {
    TempDir dir;
    const QString runtime = dir.file(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    const AppFolders folders(environmentOf({{"HOME", dir.path()}, {"XDG_RUNTIME_DIR", runtime}}),
                             QString::fromLatin1(AppFolders::labBundleIdentifier));
    const auto temp = folders.privateTemp();
    ASSERT_TRUE(temp) << temp.error().describe().toStdString();
    EXPECT_EQ(*temp, runtime + QStringLiteral("/RavikFramewell-V21Lab"));
    EXPECT_EQ(modeOf(*temp), 0700u);
}

TEST(AppFoldersPrivateTemp, FallsBackToTheCacheFolder) {
    struct Case {
        const char* name;
        bool setRuntime;
        QString runtime;  // "/x": x under the test folder; anything else is used as given
        bool symlinkInRuntime;
    };
    const Case cases[] = {
        {"unset", false, {}, false},
        {"relative", true, QStringLiteral("run"), false},
        {"symlink", true, QStringLiteral("/run"), true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::pair<const char*, QString>> variables{{"HOME", dir.path()}};
        QString decoy;
        if (c.setRuntime) {
            const QString runtime = c.runtime.startsWith(QLatin1Char('/')) ? dir.path() + c.runtime : c.runtime;
            variables.emplace_back("XDG_RUNTIME_DIR", runtime);
            if (c.symlinkInRuntime) {
                // Someone put a link where our folder goes: it must not be used
                // and what it points at must not change.
                decoy = dir.file(QStringLiteral("decoy"));
                ASSERT_TRUE(QDir().mkpath(runtime));
                ASSERT_TRUE(QDir().mkpath(decoy));
                ASSERT_EQ(::chmod(QFile::encodeName(decoy).constData(), 0755), 0);
                ASSERT_TRUE(QFile::link(decoy, runtime + QStringLiteral("/RavikFramewell")));
            }
        }
        const AppFolders folders(environmentOf(variables), QStringLiteral("com.ravik.capture.macos"));
        const auto temp = folders.privateTemp();
        ASSERT_TRUE(temp) << c.name;
        EXPECT_EQ(*temp, dir.path() + QStringLiteral("/.cache/RavikFramewell/tmp")) << c.name;
        EXPECT_EQ(modeOf(*temp), 0700u) << c.name;
        if (!decoy.isEmpty()) {
            EXPECT_EQ(modeOf(decoy), 0755u);
            EXPECT_TRUE(QDir(decoy).isEmpty());
        }
    }
}
