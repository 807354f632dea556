// Web links with the interface language against Python's urllib.parse: the
// query split into its items, every "locale" item dropped, the others kept in
// order and "locale" appended with the language's code.
#include "support/ToolRunner.h"
#include "ui/preferences/WindowPreferences.h"

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

constexpr const char* kPythonLocalize = R"py(
import sys
from urllib.parse import urlsplit, urlunsplit, parse_qsl, urlencode
url, language = sys.argv[1], sys.argv[2]
if language.startswith("zh-Hant"): code = "zh-Hant"
elif language.startswith("zh"): code = "zh"
elif language.startswith("ja"): code = "ja"
else: code = "en"
parts = urlsplit(url)
items = [(k, v) for k, v in parse_qsl(parts.query, keep_blank_values=True) if k != "locale"]
items.append(("locale", code))
sys.stdout.write(urlunsplit(parts._replace(query=urlencode(items))))
)py";

TEST(LocalizedWebUrlPeerTest, MatchesUrllibParse) {
    const std::optional<QString> python = findTool(QStringLiteral("python3"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3");
    struct Case {
        QString url;
        QString language;
    };
    for (const Case& c : {Case{"https://account.ravik.com/profile?locale=de&x=1", "zh-Hant-TW"},
                          Case{"https://account.ravik.com/profile?locale=de&x=1", "zh-Hans"},
                          Case{"https://account.ravik.com/profile?locale=de&x=1", "pt-BR"},
                          Case{"https://account.ravik.com/profile?locale=de&x=1", "ja"},
                          Case{"https://account.ravik.com/plans", "ja-JP"},
                          Case{"https://ravik.com/help?a=1&locale=fr&b=&locale=de#faq", ""},
                          Case{"https://ravik.com:8443/p/q?z=9&y=8", "zh-Hant"}}) {
        SCOPED_TRACE(c.url.toStdString() + " " + c.language.toStdString());
        const ToolRun run = runTool(*python, {QStringLiteral("-c"), QString::fromLatin1(kPythonLocalize), c.url, c.language});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        EXPECT_EQ(WindowPreferences::localizedWebURL(QUrl(c.url), c.language).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(run.out));
    }
}

}  // namespace
}  // namespace framewell::test
