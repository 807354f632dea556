// How fast the catalog transport downloads a 3 MiB object over loopback
// HTTPS, against curl fetching the same URL from the same server with the
// same trusted CA: the test HTTPS server on 127.0.0.1:443 (as root), a CA and
// leaf made by `openssl req`, rounds alternating (ours, curl, curl, ours).
// Ours is timed around each whole get (its thread and connection, TLS
// handshake, body); curl's own time_total covers the same (its process start
// is not counted). Both sides are compared by their medians, as other work on
// the machine makes single runs jumpy; the spread is printed beside them.
// Goal: ratio (our median / curl's) at most 1.5.
#include "LUTCatalogBenchSupport.h"
#include "imaging/catalog/LUTOnlineHTTPTransport.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace framewell;

namespace {

constexpr int kRounds = 10;
constexpr qint64 kObjectBytes = 3 * 1024 * 1024;

QCoro::Task<> fetch(const LUTOnlineHTTPTransport& transport, QUrl url,
                    std::optional<LUTOnlineHTTPTransportResult>& out, QEventLoop& loop) {
    out = co_await transport.get(std::move(url), kObjectBytes);
    loop.quit();
}

void BM_CatalogDownloadAgainstCurl(benchmark::State& state) {
    bench::ensureCoreApplication();
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (openssl.isEmpty() || python.isEmpty() || curl.isEmpty()) {
        state.SkipWithError("openssl, python3 or curl missing");
        return;
    }
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString leaf = dir.filePath(QStringLiteral("leaf.pem"));
    const QString leafKey = dir.filePath(QStringLiteral("leaf.key"));
    const QStringList common{"req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-days", "2"};
    const QStringList authority{"-subj", "/CN=Bench CA", "-keyout", caKey, "-out", ca, "-addext",
                                "basicConstraints=critical,CA:TRUE"};
    const QStringList leafCertificate{"-subj", "/CN=localhost", "-keyout", leafKey, "-out", leaf, "-addext",
                                      "subjectAltName=DNS:localhost,IP:127.0.0.1", "-CA", ca, "-CAkey", caKey};
    if (!bench::runCatalogTool(openssl, common + authority) ||
        !bench::runCatalogTool(openssl, common + leafCertificate)) {
        state.SkipWithError("openssl req failed");
        return;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(python, {QStringLiteral(RAVIK_SOURCE_DIR "/tests/peers/https/catalog_https_server.py"), leaf,
                          leafKey, dir.filePath(QStringLiteral("requests.log"))});
    if (!server.waitForReadyRead(10'000) || !server.readAll().contains("ready")) {
        state.SkipWithError("the HTTPS server did not start (port 443 needs root)");
        return;
    }
    QFile caFile(ca);
    caFile.open(QIODevice::ReadOnly);
    const LUTOnlineHTTPTransport transport(QUrl(QStringLiteral("https://localhost/api/v1/lut/catalog/current")),
                                           {QStringLiteral("https://localhost")},
                                           QSslCertificate::fromData(caFile.readAll(), QSsl::Pem));
    const QString objectURL = QStringLiteral("https://localhost/lut/bytes/%1").arg(kObjectBytes);

    std::vector<double> oursMs;
    std::vector<double> curlMs;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int pass = 0; pass < 4; ++pass) {
                if (pass == 0 || pass == 3) {
                    std::optional<LUTOnlineHTTPTransportResult> result;
                    QEventLoop loop;
                    const auto start = std::chrono::steady_clock::now();
                    auto task = fetch(transport, QUrl(objectURL), result, loop);
                    if (!result) {
                        loop.exec();
                    }
                    oursMs.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    if (!result->body || result->body->size() != kObjectBytes) {
                        state.SkipWithError("the transport failed");
                        return;
                    }
                    continue;
                }
                QProcess fetcher;
                fetcher.start(curl, {"-s", "-o", "/dev/null", "--cacert", ca, "-H", "Accept-Encoding: identity", "-w",
                                     "%{time_total}", objectURL});
                if (!fetcher.waitForFinished(30'000) || fetcher.exitCode() != 0) {
                    state.SkipWithError("curl failed");
                    return;
                }
                curlMs.push_back(fetcher.readAllStandardOutput().trimmed().toDouble() * 1000.0);
            }
        }
        state.SetIterationTime(bench::median(oursMs) / 1000.0);
    }
    server.kill();
    server.waitForFinished(10'000);
    const double ours = bench::median(oursMs);
    const double theirs = bench::median(curlMs);
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    state.counters["ours_ms"] = ours;
    state.counters["curl_ms"] = theirs;
    state.counters["ratio"] = ratio;
    std::printf("catalog_download_3mib: ours median %.2f ms (%.2f-%.2f) | curl median %.2f ms (%.2f-%.2f) | ratio %.2f "
                "(goal <= 1.5 %s)\n",
                ours, *std::min_element(oursMs.begin(), oursMs.end()), *std::max_element(oursMs.begin(), oursMs.end()),
                theirs, *std::min_element(curlMs.begin(), curlMs.end()),
                *std::max_element(curlMs.begin(), curlMs.end()), ratio, ratio <= 1.5 ? "met" : "missed");
}

}  // namespace

BENCHMARK(BM_CatalogDownloadAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
