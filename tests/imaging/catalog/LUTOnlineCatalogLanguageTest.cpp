#include "imaging/catalog/LUTOnlineCatalogAsset.h"
#include "imaging/catalog/LUTOnlineCatalogLanguage.h"
#include "imaging/catalog/LUTOnlineStylesText.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using Language = LUTOnlineCatalogLanguage;

TEST(LUTOnlineCatalogLanguageTest, FirstPreferredLanguageChoosesTheClassAndKey) {
    struct Case {
        QStringList preferred;
        Language language;
        const char* key;
    };
    const Case cases[] = {
        {{"zh_TW.UTF-8"}, Language::traditionalChinese, "zh-Hant"},
        {{"zh_HK"}, Language::traditionalChinese, "zh-Hant"},
        {{"zh-Hant-TW"}, Language::traditionalChinese, "zh-Hant"},
        {{"zh-HK", "en-US"}, Language::traditionalChinese, "zh-Hant"},
        {{"zh_MO"}, Language::simplifiedChinese, "zh"},
        {{"zh-Hans-CN"}, Language::simplifiedChinese, "zh"},
        {{"zh_CN.UTF-8"}, Language::simplifiedChinese, "zh"},
        {{"ja"}, Language::japanese, "ja"},
        {{"ja_JP.UTF-8"}, Language::japanese, "ja"},
        {{"fr_FR"}, Language::english, "en"},
        {{"fr-FR", "ja-JP"}, Language::english, "en"},
        {{"ZH-TW"}, Language::english, "en"},
        {{}, Language::english, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred.join(u',').toStdString());
        EXPECT_EQ(catalogLanguage(c.preferred), c.language);
        EXPECT_EQ(catalogLanguageKey(catalogLanguage(c.preferred)), QLatin1String(c.key));
    }
}

TEST(LUTOnlineCatalogLanguageTest, LocalizedTextFallsBackToEnglishThenEmpty) {
    const QMap<QString, QString> all{{"en", "Warm"}, {"zh", "暖色"}, {"zh-Hant", "暖調"}, {"ja", "ウォーム"}};
    const QMap<QString, QString> englishOnly{{"en", "Warm"}};
    const QMap<QString, QString> japaneseOnly{{"ja", "ウォーム"}};
    struct Case {
        const QMap<QString, QString>* texts;
        Language language;
        QString expected;
    };
    const Case cases[] = {
        {&all, Language::english, "Warm"},
        {&all, Language::simplifiedChinese, "暖色"},
        {&all, Language::traditionalChinese, "暖調"},
        {&all, Language::japanese, "ウォーム"},
        {&englishOnly, Language::traditionalChinese, "Warm"},
        {&japaneseOnly, Language::simplifiedChinese, ""},
        {&japaneseOnly, Language::japanese, "ウォーム"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LUTOnlineCatalogAsset::localizedText(*c.texts, c.language), c.expected) << c.expected.toStdString();
    }
    EXPECT_EQ(LUTOnlineCatalogAsset::localizedText({}), QString());
}

TEST(LUTOnlineCatalogLanguageTest, PanelTextsFollowTheFirstPreferredLanguage) {
    struct Case {
        const char* preferred;
        QString title;
        QString waiting;
    };
    const Case cases[] = {
        {"zh_TW", "線上補充風格", "正在下載並校驗…"},
        {"zh_HK", "線上補充風格", "正在下載並校驗…"},
        {"zh_MO", "在线补充风格", "正在下载并校验…"},
        {"ja", "オンラインスタイル", "取得・検証中…"},
        {"fr", "Online styles", "Downloading & verifying…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        const Language language = catalogLanguage(QStringList{QString::fromLatin1(c.preferred)});
        EXPECT_EQ(LUTOnlineStylesText::text(u"title", language), c.title);
        EXPECT_EQ(LUTOnlineStylesText::text(u"waiting", language), c.waiting);
        EXPECT_EQ(LUTOnlineStylesText::text(u"no_such_text", language), "no_such_text");
    }
    const QStringList titles{"Online styles", "在线补充风格", "線上補充風格", "オンラインスタイル"};
    EXPECT_TRUE(titles.contains(LUTOnlineStylesText::text(u"title")));
}

}  // namespace
}  // namespace framewell
