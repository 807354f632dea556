// How long the largest stored catalog record takes to load and verify, and
// how much memory that needs at its peak, against python3 reading the same
// file.
//
// The record is the largest the catalog ever stores: a manifest just under
// 1 MiB with as many looks as fit (as in the manifest benchmark), looks of
// dimension 33 cached up to the 64 MiB look budget, and a first preview of
// every look cached up to the 16 MiB preview budget, signed by an Ed25519 key
// of `openssl genpkey`. Its file (about 108 MiB of Base64 in JSON) lies under
// the disk store's 112 MiB limit. It is written and read through the real
// disk store, in a folder of its own.
//
// Ours: one `cachedCanonicalAssets()` of the repository over the runtime's
// adapters: the store's read under its lock, the strict record decoding
// (Base64 of every object), the file's digest, then the envelope's signature,
// the manifest and every cached look (digest, size, decoding). Peak: this
// process's VmHWM, reset just before (/proc/self/clear_refs), less its
// resident memory at that point. python3: read the file, `hashlib.sha256` of
// it, `json.loads`, `base64.b64decode` of every object and `hashlib.sha256`
// of every cached look; its peak is its VmHWM less its size before reading
// (not `ru_maxrss`, which a child inherits from this process's peak).
// Both sides are timed inside their own process (python3's start-up is not
// counted) and compared by their medians. The ratio is reported; the goal is
// the memory figure, which should stay near the size of the file plus its
// decoded objects.
#include "LUTCatalogBenchSupport.h"
#include "imaging/catalog/LUTCatalogAssetDelivery.h"
#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogManifestSamples.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "imaging/catalog/LUTOnlineCatalogFailure.h"
#include "imaging/catalog/LUTOnlineCatalogRepository.h"
#include "imaging/catalog/LUTOnlineCatalogRuntime.h"
#include "imaging/looks/LUTCanonical.h"
#include "platform/Clock.h"
#include "platform/JsonWriter.h"
#include "platform/UtcTimestamp.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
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

constexpr int kRounds = 5;
constexpr int kMostAssets = 1'024;
constexpr qsizetype kLargestManifest = 1'048'576;
constexpr int kDimension = 33;
const QUrl kEnvelopeURL(QStringLiteral("https://catalog.example/api/v1/lut/catalog/current"));
const std::array<QString, 2> kOrigins{QStringLiteral("https://cdn-a.example"), QStringLiteral("https://cdn-b.example")};

// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes.
std::optional<qint64> statusBytes(QByteArrayView field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray prefix = field.toByteArray() + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix)) {
            continue;
        }
        bool ok = false;
        const qint64 kibibytes = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? std::optional(kibibytes * 1024) : std::nullopt;
    }
    return std::nullopt;
}

// Sets this process's peak resident memory back to its current one.
bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A look of dimension 33 told apart from the others by `seed`.
QByteArray canonicalBytes(int seed) {
    QByteArray bytes = LUTCanonical::encodedHeader(kDimension, {0, 0, 0}, {1, 1, 1});
    const float lift = 0.0001F * float(seed);
    const float last = float(kDimension - 1);
    for (int b = 0; b < kDimension; ++b) {
        for (int g = 0; g < kDimension; ++g) {
            for (int r = 0; r < kDimension; ++r) {
                LUTCanonical::appendEntry(bytes, {float(r) / last + lift, float(g) / last, float(b) / last});
            }
        }
    }
    return bytes;
}

// A preview of `size` bytes told apart from the others by `seed`.
QByteArray previewBytes(int seed, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2'166'136'261U ^ quint32(seed);
    for (char& byte : bytes) {
        state = state * 1'664'525U + 1'013'904'223U;
        byte = char(state >> 24);
    }
    bytes[0] = char(0xff);
    bytes[1] = char(0xd8);
    return bytes;
}

QString assetID(int index) {
    return QStringLiteral("look.%1").arg(index, 4, 10, QLatin1Char('0'));
}

struct Objects {
    QMap<QString, QByteArray> canonicals;  // by asset id, the cached ones
    QMap<QString, QByteArray> previews;    // by asset id, all
};

QByteArray manifestOf(int assetCount, int goalLength, qsizetype previewSize, const Objects& objects) {
    QJsonArray assets;
    for (int i = 0; i < assetCount; ++i) {
        const QString id = assetID(i);
        const auto canonical = objects.canonicals.constFind(id);
        const auto preview = objects.previews.constFind(id);
        QJsonObject asset = test::catalogAssetJson(
            {id,
             canonical != objects.canonicals.cend() ? sha256Hex(*canonical) : sha256Hex(("canonical" + id).toUtf8()),
             sha256Hex(("source" + id).toUtf8()),
             preview != objects.previews.cend() ? sha256Hex(*preview) : sha256Hex(("preview" + id).toUtf8()),
             QString(goalLength, u'g')});
        QJsonObject first = asset["previews"].toArray()[0].toObject();
        first["byteSize"] = static_cast<double>(previewSize);
        asset["previews"] = QJsonArray{first};
        assets.append(asset);
    }
    return *platform::JsonWriter::write(test::catalogManifestJson(assets, QJsonArray()));
}

// The largest record the catalog stores, signed by the key in `keyFile`.
std::optional<LUTOnlineCatalogStored> largestRecord(const QString& openssl, const QString& keyFile,
                                                    const QString& folder, platform::WallTime now) {
    // As many looks as fit in 1 MiB with previews of the size the budget
    // gives each (the size's digits count), then the longest goals that fit.
    Objects none;
    const qsizetype guessPreview = LUTCatalogAssetDelivery::previewBudget / kMostAssets;
    const qsizetype empty = manifestOf(0, 1, guessPreview, none).size();
    const qsizetype perAsset =
        manifestOf(2, 1, guessPreview, none).size() - manifestOf(1, 1, guessPreview, none).size();
    const auto assetCount = static_cast<int>(std::min<qsizetype>(kMostAssets, (kLargestManifest - empty) / perAsset));
    const qsizetype previewSize = LUTCatalogAssetDelivery::previewBudget / assetCount;

    Objects objects;
    const qsizetype canonicalSize = canonicalBytes(0).size();
    const int cachedLooks =
        static_cast<int>(std::min<qint64>(assetCount, LUTCatalogAssetDelivery::cacheBudget / canonicalSize));
    for (int i = 0; i < assetCount; ++i) {
        if (i < cachedLooks) {
            objects.canonicals.insert(assetID(i), canonicalBytes(i));
        }
        objects.previews.insert(assetID(i), previewBytes(i, previewSize));
    }
    const qsizetype shortest = manifestOf(assetCount, 1, previewSize, objects).size();
    const auto goalLength =
        static_cast<int>(std::min<qsizetype>(512, 1 + (kLargestManifest - shortest) / (4 * qsizetype(assetCount))));
    const QByteArray manifest = manifestOf(assetCount, goalLength, previewSize, objects);

    const QJsonObject payloadJson{
        {"catalogId", "ravik.lut.online.v2"},
        {"channel", "stable"},
        {"catalogRevision", 7},
        {"publishedAt", *platform::UtcTimestamp::format(now - std::chrono::hours(1))},
        {"validUntil", *platform::UtcTimestamp::format(now + std::chrono::hours(23))},
        {"manifestUrl", kOrigins[0] + QStringLiteral("/lut/catalog/7/manifest.json")},
        {"manifestSha256", sha256Hex(manifest)},
        {"manifestByteSize", manifest.size()},
    };
    const QByteArray payload = *platform::JsonWriter::write(payloadJson);
    const QString message = folder + QStringLiteral("/message.bin");
    const QString signature = folder + QStringLiteral("/signature.bin");
    QFile messageFile(message);
    if (!messageFile.open(QIODevice::WriteOnly) ||
        messageFile.write(catalogSigningContext().toByteArray() + payload) < 0) {
        return std::nullopt;
    }
    messageFile.close();
    if (!bench::runCatalogTool(openssl,
                               {"pkeyutl", "-sign", "-rawin", "-inkey", keyFile, "-in", message, "-out", signature})) {
        return std::nullopt;
    }
    const QJsonObject envelope{{"schemaVersion", 2},
                               {"keyId", "release-1"},
                               {"payloadBase64", QString::fromLatin1(payload.toBase64())},
                               {"signatureBase64", QString::fromLatin1(contentOf(signature).toBase64())}};

    LUTOnlineCatalogStored record;
    record.envelope = *platform::JsonWriter::write(envelope);
    record.manifest = manifest;
    record.acceptedAt = now - std::chrono::minutes(30);
    record.canonicalByAssetID = std::move(objects.canonicals);
    record.previewsByAssetID = std::move(objects.previews);
    return record;
}

template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = run();
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

void BM_StoredCatalogRecordLoadAgainstPython(benchmark::State& state) {
    bench::ensureCoreApplication();
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (openssl.isEmpty() || python.isEmpty()) {
        state.SkipWithError("openssl or python3 missing");
        return;
    }
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("signing.pem"));
    const QString publicKey = dir.filePath(QStringLiteral("signing.pub.der"));
    if (!bench::runCatalogTool(openssl, {"genpkey", "-algorithm", "ED25519", "-out", key}) ||
        !bench::runCatalogTool(openssl, {"pkey", "-in", key, "-pubout", "-outform", "DER", "-out", publicKey})) {
        state.SkipWithError("openssl could not make a signing key");
        return;
    }
    LUTOnlineCatalogPolicy policy;
    // The DER form ends with the 32 bytes of the raw key.
    policy.publicKeys.insert(QStringLiteral("release-1"), contentOf(publicKey).right(32));
    policy.channel = QStringLiteral("stable");
    policy.clientVersion = QStringLiteral("1.4.0");
    policy.envelopeURL = kEnvelopeURL;

    const QString storeFolder = dir.filePath(QStringLiteral("LUTOnline/stable"));
    auto store = std::make_shared<const LUTOnlineDiskStore>(storeFolder);
    const LUTOnlineCatalogRepository repository(
        policy, LUTOnlineCatalogRuntime::adapters(std::make_shared<const LUTOnlineHTTPTransport>(), store),
        kEnvelopeURL, kOrigins);

    qsizetype assetCount = 0;
    qsizetype cachedLooks = 0;
    qint64 decodedBytes = 0;
    {
        std::optional<LUTOnlineCatalogStored> record =
            largestRecord(openssl, key, dir.path(), platform::SystemClock().wallNow());
        if (!record) {
            state.SkipWithError("the record could not be signed");
            return;
        }
        cachedLooks = record->canonicalByAssetID.size();
        assetCount = record->previewsByAssetID->size();
        decodedBytes = record->envelope.size() + record->manifest.size();
        for (const QByteArray& bytes : record->canonicalByAssetID) {
            decodedBytes += bytes.size();
        }
        for (const QByteArray& bytes : *record->previewsByAssetID) {
            decodedBytes += bytes.size();
        }
        const LUTOnlineDiskStore::SwapResult written = await(store->compareAndSwap(std::move(*record), std::nullopt));
        if (!written.written || !*written.written) {
            state.SkipWithError("the disk store did not write the record");
            return;
        }
    }
    const QString recordPath = storeFolder + QStringLiteral("/catalog.json");
    const qint64 fileBytes = QFileInfo(recordPath).size();

    const QString script = QStringLiteral(
        "import base64, hashlib, json, sys, time\n"
        "def peak():\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith('VmHWM:'):\n"
        "            return int(line.split()[1]) * 1024\n"
        "before = peak()\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    start = time.perf_counter()\n"
        "    data = open(sys.argv[1], 'rb').read()\n"
        "    hashlib.sha256(data).hexdigest()\n"
        "    record = json.loads(data)\n"
        "    base64.b64decode(record['envelope'], validate=True)\n"
        "    base64.b64decode(record['manifest'], validate=True)\n"
        "    for text in record['canonicalByAssetID'].values():\n"
        "        hashlib.sha256(base64.b64decode(text, validate=True)).hexdigest()\n"
        "    for text in record['previewsByAssetID'].values():\n"
        "        base64.b64decode(text, validate=True)\n"
        "    print(time.perf_counter() - start)\n"
        "    del data, record\n"
        "print('peak', peak() - before)\n");

    std::vector<double> oursMs;
    std::vector<double> pythonMs;
    qint64 oursPeak = 0;
    qint64 pythonPeak = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::optional<qint64> resident = statusBytes("VmRSS");
            const bool peakReset = resetPeakResident();
            const auto start = std::chrono::steady_clock::now();
            const auto listed = await(repository.cachedCanonicalAssets());
            oursMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            const std::optional<qint64> peak = statusBytes("VmHWM");
            if (!listed.value) {
                const auto* failure = std::get_if<LUTOnlineCatalogFailure>(&listed.value.error());
                const auto* adapter = std::get_if<LUTOnlineCatalogAdapterError>(&listed.value.error());
                const QString reason =
                    failure != nullptr ? describeCatalogFailure(*failure) : describeCatalogAdapterError(*adapter);
                state.SkipWithError(("the stored record did not verify: " + reason).toStdString().c_str());
                return;
            }
            if (static_cast<qsizetype>(listed.value->size()) != cachedLooks) {
                state.SkipWithError("not every cached look was accepted");
                return;
            }
            if (peakReset && resident && peak) {
                oursPeak = std::max(oursPeak, *peak - *resident);
            }
        }
        QProcess process;
        process.start(python, {"-c", script, recordPath, QString::number(kRounds)});
        if (!process.waitForFinished(300'000) || process.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("peak ")) {
                pythonPeak = line.mid(5).toLongLong();
            } else if (!line.trimmed().isEmpty()) {
                pythonMs.push_back(line.trimmed().toDouble() * 1000.0);
            }
        }
        state.SetIterationTime(bench::median(oursMs) / 1000.0);
    }
    const double ours = bench::median(oursMs);
    const double theirs = bench::median(pythonMs);
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    constexpr double mebibyte = 1024.0 * 1024.0;
    state.counters["file_mib"] = double(fileBytes) / mebibyte;
    state.counters["ours_ms"] = ours;
    state.counters["python3_ms"] = theirs;
    state.counters["ratio"] = ratio;
    state.counters["ours_peak_mib"] = double(oursPeak) / mebibyte;
    state.counters["python3_peak_mib"] = double(pythonPeak) / mebibyte;
    std::printf("stored_record_max (%.1f MiB file of %.1f MiB limit, %.1f MiB decoded, %d looks, %d cached): "
                "ours median %.0f ms, peak +%.0f MiB%s | python3 median %.0f ms, peak +%.0f MiB | ratio %.2f\n",
                double(fileBytes) / mebibyte, double(LUTOnlineDiskStoreFiles::defaultMaximumRecordBytes) / mebibyte,
                double(decodedBytes) / mebibyte, static_cast<int>(assetCount), static_cast<int>(cachedLooks), ours,
                double(oursPeak) / mebibyte, oursPeak > 0 ? "" : " (peak not readable)", theirs,
                double(pythonPeak) / mebibyte, ratio);
}

}  // namespace

BENCHMARK(BM_StoredCatalogRecordLoadAgainstPython)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
