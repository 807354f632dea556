// How fast the catalog transport downloads a 3 MiB object over loopback
// HTTPS, against curl fetching the same URL from the same server with the
// same trusted CA: the test HTTPS server on 127.0.0.1:443 (as root), a CA and
// leaf made by `openssl req`, rounds alternating (ours, curl, curl, ours).
// Ours is timed around each whole get (client instance, TLS handshake,
// body); curl's own time_total covers the same (its process start is not
// counted). Goal: ratio (our time / curl's) at most 1.5.
#include "imaging/catalog/LUTOnlineHTTPTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace framewell;

namespace {

constexpr int kRounds = 10;
constexpr qint64 kObjectBytes = 3 * 1024 * 1024;

bool runOpenssl(const QString& openssl, const QStringList& arguments) {
    QProcess process;
    process.start(openssl, arguments);
    return process.waitForFinished(30'000) && process.exitCode() == 0;
}

QCoro::Task<> fetch(const LUTOnlineHTTPTransport& transport, QUrl url,
                    std::optional<LUTOnlineHTTPTransportResult>& out, QEventLoop& loop) {
    out = co_await transport.get(std::move(url), kObjectBytes);
    loop.quit();
}

void BM_CatalogDownloadAgainstCurl(benchmark::State& state) {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "ravik_bench";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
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
    if (!runOpenssl(openssl, common + QStringList{"-subj", "/CN=Bench CA", "-keyout", caKey, "-out", ca, "-addext",
                                                  "basicConstraints=critical,CA:TRUE"}) ||
        !runOpenssl(openssl, common + QStringList{"-subj", "/CN=localhost", "-keyout", leafKey, "-out", leaf,
                                                  "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-CA", ca,
                                                  "-CAkey", caKey})) {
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

    double oursSeconds = 0;
    double curlSeconds = 0;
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
                    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
                curlSeconds += fetcher.readAllStandardOutput().trimmed().toDouble();
            }
        }
        state.SetIterationTime(oursSeconds / 2);
    }
    server.kill();
    server.waitForFinished(10'000);
    const double oursMs = oursSeconds * 1000.0 / (2 * kRounds);
    const double curlMs = curlSeconds * 1000.0 / (2 * kRounds);
    const double ratio = curlMs > 0 ? oursMs / curlMs : 0.0;
    state.counters["ours_ms"] = oursMs;
    state.counters["curl_ms"] = curlMs;
    state.counters["ratio"] = ratio;
    std::printf("catalog_download_3mib: ours %.2f ms | curl %.2f ms | ratio %.2f (goal <= 1.5 %s)\n", oursMs, curlMs,
                ratio, ratio <= 1.5 ? "met" : "missed");
}

}  // namespace

BENCHMARK(BM_CatalogDownloadAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
