#include "imaging/catalog/LUTOnlineStylesText.h"

#include <algorithm>
#include <array>

namespace framewell {

namespace {

struct Row {
    QStringView key;
    // English, Simplified Chinese, Traditional Chinese, Japanese.
    std::array<QStringView, 4> texts;
};

static_assert(static_cast<int>(LUTOnlineCatalogLanguage::english) == 0 &&
              static_cast<int>(LUTOnlineCatalogLanguage::simplifiedChinese) == 1 &&
              static_cast<int>(LUTOnlineCatalogLanguage::traditionalChinese) == 2 &&
              static_cast<int>(LUTOnlineCatalogLanguage::japanese) == 3,
              "a row's texts are in the order of the language classes");

constexpr std::array<Row, 11> rows{{
    {u"title",
     {u"Online styles",
      u"在线补充风格",
      u"線上補充風格",
      u"オンラインスタイル"}},
    {u"body",
     {u"62 styles are included with the app. New styles download here; verified downloads stay available "
      u"offline within the catalog validity period.",
      u"安装包预装 62 款。新风格在此下载；校验后的内容在目录有效期内可离线使用。",
      u"安裝包預裝 62 款。新風格在此下載；校驗後的內容在目錄有效期內可離線使用。",
      u"62種類はアプリに同梱。追加スタイルをここで取得し、"
      u"検証済みのデータはカタログの有効期限内でオフライン使用できます。"}},
    {u"idle",
     {u"Check for published styles",
      u"检查已发布的新风格",
      u"檢查已發布的新風格",
      u"公開済みスタイルを確認"}},
    {u"unconfigured",
     {u"Online styles await the release signing identity. Included styles remain available.",
      u"在线风格尚待发布签名配置；预装风格可正常使用。",
      u"線上風格尚待發布簽章配置；預裝風格可正常使用。",
      u"オンライン配信の署名設定を準備中。同梱スタイルは使用できます。"}},
    {u"unpublished",
     {u"No signed styles have been published yet",
      u"尚未发布经过签名的新风格",
      u"尚未發布經過簽章的新風格",
      u"署名済みの追加スタイルは未公開です"}},
    {u"ready",
     {u"Verified styles are ready to download",
      u"目录已验证，可下载新风格",
      u"目錄已驗證，可下載新風格",
      u"検証済みスタイルをダウンロードできます"}},
    {u"failed",
     {u"Could not verify this update. Previous downloads are preserved.",
      u"更新校验失败；原有下载仍保留。",
      u"更新校驗失敗；原有下載仍保留。",
      u"更新を検証できませんでした。既存のダウンロードは保持されています。"}},
    {u"cached",
     {u"Downloaded · offline ready",
      u"已下载 · 可离线使用",
      u"已下載 · 可離線使用",
      u"取得済み・オフライン使用可"}},
    {u"download",
     {u"Download & preview",
      u"下载并预览",
      u"下載並預覽",
      u"取得してプレビュー"}},
    {u"preview",
     {u"Preview downloaded style",
      u"预览已下载风格",
      u"預覽已下載風格",
      u"取得済みスタイルをプレビュー"}},
    {u"waiting",
     {u"Downloading & verifying…",
      u"正在下载并校验…",
      u"正在下載並校驗…",
      u"取得・検証中…"}},
}};

}  // namespace

QString LUTOnlineStylesText::text(QStringView key) { return text(key, userCatalogLanguage()); }

QString LUTOnlineStylesText::text(QStringView key, LUTOnlineCatalogLanguage language) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [key](const Row& candidate) { return candidate.key == key; });
    if (row == rows.end()) {
        return key.toString();
    }
    return row->texts[static_cast<std::size_t>(language)].toString();
}

}  // namespace framewell
