#include "account/AccountEndpointResolver.h"

#include <gtest/gtest.h>

using namespace framewell;

namespace {

TEST(AccountEndpointResolver, ResolvesOnlyHttpsURLsWithAHost) {
    struct Case {
        const char* name;
        QUrl url;
        bool resolves;
    };
    const Case cases[] = {
        {"https with a path", QUrl(QStringLiteral("https://account.example.com/v1/")), true},
        {"https with a port", QUrl(QStringLiteral("https://account.example.com:8443")), true},
        {"upper-case scheme", QUrl(QStringLiteral("HTTPS://account.example.com")), true},
        {"missing", QUrl(), false},
        {"plain http", QUrl(QStringLiteral("http://account.example.com")), false},
        {"no host", QUrl(QStringLiteral("https:///v1")), false},
        {"relative", QUrl(QStringLiteral("/v1/account")), false},
        {"other scheme", QUrl(QStringLiteral("ftp://account.example.com")), false},
        {"credentials in the URL", QUrl(QStringLiteral("https://user:secret@account.example.com")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same URL for one region, nothing for the other: each region
        // resolves only its own address.
        const AccountEndpointResolver globalOnly(c.url, QUrl());
        const AccountEndpointResolver cnOnly(QUrl(), c.url);

        const auto global = globalOnly.resolveEndpoint(AccountRegion::global);
        const auto cn = cnOnly.resolveEndpoint(AccountRegion::cn);
        ASSERT_EQ(global.has_value(), c.resolves);
        ASSERT_EQ(cn.has_value(), c.resolves);
        EXPECT_FALSE(globalOnly.resolveEndpoint(AccountRegion::cn).has_value());
        EXPECT_FALSE(cnOnly.resolveEndpoint(AccountRegion::global).has_value());
        if (c.resolves) {
            EXPECT_EQ(*global, (AccountEndpoint{AccountRegion::global, c.url}));
            EXPECT_EQ(*cn, (AccountEndpoint{AccountRegion::cn, c.url}));
        } else {
            EXPECT_EQ(global.error().errorCase(), AccountError::Case::unknown);
            EXPECT_FALSE(global.error().text().isEmpty());
        }
    }
}

TEST(AccountEndpointResolver, TheBuildSettingsResolveToSecureEndpointsOrNothing) {
    // Empty settings (the default) mean "not deployed"; whatever a build sets
    // must still pass the same checks.
    const AccountEndpointResolver resolver = AccountEndpointResolver::fromBundle();
    for (const AccountRegion region : {AccountRegion::global, AccountRegion::cn}) {
        SCOPED_TRACE(rawValue(region).toStdString());
        if (const auto endpoint = resolver.resolveEndpoint(region)) {
            EXPECT_EQ(endpoint->region, region);
            EXPECT_EQ(endpoint->apiBaseURL.scheme(), QStringLiteral("https"));
            EXPECT_FALSE(endpoint->apiBaseURL.host().isEmpty());
        } else {
            EXPECT_EQ(endpoint.error().errorCase(), AccountError::Case::unknown);
        }
    }
}

}  // namespace
