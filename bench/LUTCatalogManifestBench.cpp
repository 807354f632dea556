// How fast a worst-case catalog manifest is verified, against python3 on the
// same bytes: a manifest just under 1 MiB (the largest the payload may
// announce) holding as many looks as fit, up to the 1,024 a manifest may
// list (with their digests and object keys a look takes about 1.3 KB, so
// about 800 fit), verified in full (digest, strict reading, every rule of
// every look) vs python3's `json.loads` and `hashlib.sha256` of the same
// file, each timed inside its own process over the same number of rounds
// (python3's start-up is not counted). Goal: ratio (our time / python3's)
// at most 2.0.
#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogManifestSamples.h"
#include "imaging/catalog/LUTCatalogManifestVerification.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "platform/JsonWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace framewell;

namespace {

constexpr int kRounds = 20;
constexpr int kMostAssets = 1'024;
constexpr qsizetype kLargestManifest = 1'048'576;

QByteArray manifestOf(int assetCount, int goalLength) {
    QJsonArray assets;
    for (int i = 0; i < assetCount; ++i) {
        const QString id = QStringLiteral("look.%1").arg(i, 4, 10, QLatin1Char('0'));
        assets.append(test::catalogAssetJson({id, sha256Hex(("canonical" + id).toUtf8()),
                                              sha256Hex(("source" + id).toUtf8()), sha256Hex(("preview" + id).toUtf8()),
                                              QString(goalLength, u'g')}));
    }
    return *platform::JsonWriter::write(test::catalogManifestJson(assets, QJsonArray()));
}

// As many looks as fit in 1 MiB, then the longest goals that still fit.
QByteArray largestManifest() {
    const qsizetype empty = manifestOf(0, 1).size();
    const qsizetype perAsset = manifestOf(2, 1).size() - manifestOf(1, 1).size();
    const auto assetCount = static_cast<int>(std::min<qsizetype>(kMostAssets, (kLargestManifest - empty) / perAsset));
    // Each further character of a goal adds one byte to each of the four
    // goals of every look.
    const qsizetype shortest = manifestOf(assetCount, 1).size();
    const auto goalLength =
        static_cast<int>(std::min<qsizetype>(512, 1 + (kLargestManifest - shortest) / (4 * qsizetype(assetCount))));
    return manifestOf(assetCount, goalLength);
}

void BM_ManifestVerificationAgainstPython(benchmark::State& state) {
    const auto python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        state.SkipWithError("python3 is not installed");
        return;
    }
    const QByteArray manifest = largestManifest();
    LUTOnlineCatalogPayload payload;
    payload.channel = "stable";
    payload.catalogRevision = 7;
    payload.publishedAt = platform::WallTime(std::chrono::seconds(1'735'689'600));
    payload.validUntil = payload.publishedAt + std::chrono::hours(24);
    payload.manifestSha256 = sha256Hex(manifest);
    payload.manifestByteSize = manifest.size();
    const auto check = verifyCatalogManifest(manifest, payload);
    if (!check) {
        state.SkipWithError(("the bench manifest does not verify: " + describeCatalogFailure(check.error())).toStdString().c_str());
        return;
    }
    const auto assetCount = static_cast<double>(check->assets.size());
    QTemporaryDir folder;
    const QString path = folder.filePath("manifest.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(manifest) != manifest.size()) {
        state.SkipWithError("writing the manifest failed");
        return;
    }
    file.close();
    const QString script = QStringLiteral(
        "import hashlib, json, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "start = time.perf_counter()\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    json.loads(data)\n"
        "    hashlib.sha256(data).hexdigest()\n"
        "print(time.perf_counter() - start)\n");

    double oursSeconds = 0;
    double pythonSeconds = 0;
    for (auto _ : state) {
        // Alternating: ours, python3, python3, ours.
        for (int pass = 0; pass < 4; ++pass) {
            if (pass == 0 || pass == 3) {
                const auto start = std::chrono::steady_clock::now();
                for (int round = 0; round < kRounds; ++round) {
                    benchmark::DoNotOptimize(verifyCatalogManifest(manifest, payload));
                }
                oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                continue;
            }
            QProcess process;
            process.start(python, {"-c", script, path, QString::number(kRounds)});
            if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
                state.SkipWithError("python3 failed");
                return;
            }
            pythonSeconds += process.readAllStandardOutput().trimmed().toDouble();
        }
        state.SetIterationTime(oursSeconds / 2);
    }
    const double oursMs = oursSeconds * 1000.0 / (2 * kRounds);
    const double pythonMs = pythonSeconds * 1000.0 / (2 * kRounds);
    const double ratio = pythonMs > 0 ? oursMs / pythonMs : 0.0;
    state.counters["manifest_bytes"] = static_cast<double>(manifest.size());
    state.counters["looks"] = assetCount;
    state.counters["ours_ms"] = oursMs;
    state.counters["python3_ms"] = pythonMs;
    state.counters["ratio"] = ratio;
    std::printf("manifest_1mib (%d B, %d looks): ours %.2f ms | python3 json.loads+sha256 %.2f ms | ratio %.2f (goal <= 2.0 %s)\n",
                static_cast<int>(manifest.size()), static_cast<int>(assetCount), oursMs, pythonMs, ratio,
                ratio <= 2.0 ? "met" : "missed");
}

}  // namespace

BENCHMARK(BM_ManifestVerificationAgainstPython)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
