// URLs opened on the application and the message a later copy hands to the
// running one. The first byte picks the input:
//  0: a waiting sign-in's state, a NUL, then URL texts one per line: they go
//     through the hand-off wire form and the router;
//  1: one hand-off message as it arrives on the socket, routed for a fixed
//     waiting state when it decodes.
// What they must get: a refused URL opens nothing, only the sign-in callback
// for the waiting state completes the sign-in (with that URL's own code), the
// wire form carries the URLs unchanged, and an oversized or misshapen message
// is refused as a whole.

#include "FuzzInput.h"

#include "shell/AppLifecycleDelegate.h"
#include "shell/SingleInstance.h"

#include <QUrlQuery>

using framewell::AppLifecycleDelegate;
using framewell::ExternalBrowserOAuthBroker;
using framewell::OAuthCallbackResult;
using framewell::SingleInstance;

namespace {

void checkRoute(const QStringList& texts, const std::optional<QString>& expectedState) {
    const QList<QUrl> urls = AppLifecycleDelegate::handedOverURLs(texts);
    fuzz::require(urls.size() <= texts.size(), "no more URLs than texts handed over");
    for (const QUrl& url : urls)
        fuzz::require(url.isValid(), "only valid URLs are handed on");

    const auto route = AppLifecycleDelegate::routeSignInCallback(urls, expectedState);
    if (!route)
        return;
    fuzz::require(expectedState.has_value() && !expectedState->isEmpty(), "nothing is routed while no sign-in waits");
    fuzz::require(route->index >= 0 && route->index < urls.size(), "the routed URL is one of those given");
    fuzz::require(route->result.kind != OAuthCallbackResult::Kind::notCallback, "a routed URL is a callback");
    for (qsizetype i = 0; i < route->index; ++i) {
        fuzz::require(ExternalBrowserOAuthBroker::parseCallbackURL(urls[i], *expectedState).kind ==
                          OAuthCallbackResult::Kind::notCallback,
                      "the first callback wins");
    }

    const QUrl& url = urls[route->index];
    fuzz::require(url.scheme() == QLatin1String(ExternalBrowserOAuthBroker::callbackScheme) &&
                      url.host() == QLatin1String("auth") && url.path() == QLatin1String("/callback"),
                  "only the sign-in callback URL is routed");
    const QUrlQuery query(url);
    fuzz::require(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == *expectedState,
                  "only the waiting state is accepted");
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    fuzz::require(route->result.code == code, "the code is the URL's own");
    fuzz::require((route->result.kind == OAuthCallbackResult::Kind::code) == !code.isEmpty(),
                  "a callback without a code is reported as such");
}

void checkWireForm(const QStringList& urls) {
    const QByteArray line = SingleInstance::encodeRequest(urls);
    fuzz::require(line.endsWith('\n') && line.count('\n') == 1, "a request is one line");
    const auto decoded = SingleInstance::decodeRequest(line);
    if (line.size() > SingleInstance::maximumRequestBytes) {
        fuzz::require(!decoded, "an oversized request is refused");
        return;
    }
    fuzz::require(decoded == urls.mid(0, SingleInstance::maximumForwardedURLs),
                  "the wire form carries the URLs unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Selected input = fuzz::select(data, size, 2);
    if (input.choice == 0) {
        const fuzz::Pair parts = fuzz::split(input.rest);
        const QString state = QString::fromUtf8(parts.first);
        const QStringList texts = QString::fromUtf8(parts.second).split(QLatin1Char('\n'));
        checkWireForm(texts);
        checkRoute(texts, state.isEmpty() ? std::nullopt : std::optional<QString>(state));
        checkRoute(texts, std::nullopt);
        return 0;
    }

    const auto urls = SingleInstance::decodeRequest(input.rest);
    if (!urls)
        return 0;
    fuzz::require(input.rest.size() <= SingleInstance::maximumRequestBytes, "an oversized request is refused");
    fuzz::require(urls->size() <= SingleInstance::maximumForwardedURLs, "at most the forwarded URL limit");
    checkWireForm(*urls);
    checkRoute(*urls, QStringLiteral("s1"));
    return 0;
}
