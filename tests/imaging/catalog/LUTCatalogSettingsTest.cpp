#include "imaging/catalog/LUTCatalogSettings.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

TEST(LUTCatalogSettingsTest, OriginsAreBareHttpsHosts) {
    struct Case {
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"https://cdn.example", true},   {"https://cdn.example/", false},    {"http://cdn.example", false},
        {"https://cdn.example:8443", false}, {"https://user@cdn.example", false}, {"https://cdn.example?a=1", false},
        {"https://cdn.example#top", false}, {"https://cdn.example/lut", false}, {"https://CDN.example", false},
        {"cdn.example", false},          {"", false},                         {"https://cdn.example\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCatalogOrigin(QString::fromLatin1(c.text)), c.usable) << c.text;
    }
}

TEST(LUTCatalogSettingsTest, BuiltInValuesKeepTheirShape) {
    const QByteArrayView context = catalogSigningContext();
    ASSERT_EQ(context.size(), 21);
    EXPECT_EQ(context.back(), '\0');
    for (const char c : context.first(20)) {
        EXPECT_TRUE(c >= ' ' && c < 0x7f) << int(c);
    }
    for (const QString& origin : catalogDownloadOrigins()) {
        EXPECT_TRUE(origin.isEmpty() || isCatalogOrigin(origin)) << origin.toStdString();
    }
    const QUrl& envelope = catalogEnvelopeURL();
    EXPECT_TRUE(envelope.isEmpty() || (envelope.scheme() == "https" && envelope.path() == "/api/v1/lut/catalog/current"));
    EXPECT_NE(catalogAccessTiers()[0], catalogAccessTiers()[1]);
}

}  // namespace
}  // namespace framewell
