#pragma once

#include "diagnostics/DiagnoseUploader.h"

#include <QFile>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

namespace framewell {

// Readable failures for upload states.
inline void PrintTo(const DiagnoseUploadState& state, std::ostream* out) {
    if (std::holds_alternative<DiagnoseUploadState::Idle>(state.value)) {
        *out << "idle";
    } else if (const auto* loading = std::get_if<DiagnoseUploadState::Loading>(&state.value)) {
        *out << "loading(" << loading->progress << ')';
    } else if (const auto* partial = std::get_if<DiagnoseUploadState::Partial>(&state.value)) {
        *out << "partial(" << partial->progress << (partial->retrying ? ", retrying)" : ")");
    } else if (const auto* success = std::get_if<DiagnoseUploadState::Success>(&state.value)) {
        *out << "success(" << success->ticketID.toStdString() << ", " << success->sizeBytes << ')';
    } else if (const auto* error = std::get_if<DiagnoseUploadState::Error>(&state.value)) {
        *out << "error(\"" << error->message.toStdString() << "\", "
             << (error->localZipURL ? error->localZipURL->toStdString() : std::string("no zip")) << ')';
    }
}

namespace test {

// Stands in for DiagnoseUploader::buildBundle: writes `zipBytes` as a new
// ZIP file in `folder` (or fails with `failure`), optionally waiting until
// the test releases it. Runs on the uploader's worker thread; set the fields
// before the build starts (or while it waits to be released).
class ScriptedDiagnoseBundle {
public:
    explicit ScriptedDiagnoseBundle(QString folder) : folder_(std::move(folder)) {}

    QByteArray zipBytes = QByteArrayLiteral("PK\x03\x04 scripted bundle");
    std::optional<DiagnoseUploadError> failure;
    // When true, each build waits for release() (bounded, only reached when
    // a test is broken).
    bool blocks = false;

    void release() { gate_.release(); }
    int calls() const { return calls_.load(); }
    std::vector<QString> written() const {
        const std::lock_guard lock(mutex_);
        return written_;
    }

    // The builder for DiagnoseUploaderServices::bundleBuilder; it keeps the
    // script alive as long as an uploader may still call it.
    static auto builderFor(const std::shared_ptr<ScriptedDiagnoseBundle>& script) {
        return [script](const DiagnoseUploaderConfig&, const DiagnoseInputs&,
                        const QByteArray&) -> std::expected<QString, DiagnoseUploadError> { return script->build(); };
    }

private:
    std::expected<QString, DiagnoseUploadError> build() {
        const int n = ++calls_;
        if (blocks) {
            gate_.tryAcquire(1, 10'000);
        }
        if (failure) {
            return std::unexpected(*failure);
        }
        const QString path = folder_ + QStringLiteral("/diagnose-") + QString::number(n) + QStringLiteral(".zip");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(zipBytes) != zipBytes.size()) {
            DiagnoseUploadError error;
            error.kind = DiagnoseUploadError::Kind::file;
            error.message = QStringLiteral("scripted bundle not written");
            return std::unexpected(error);
        }
        const std::lock_guard lock(mutex_);
        written_.push_back(path);
        return path;
    }

    QString folder_;
    QSemaphore gate_;
    std::atomic<int> calls_{0};
    mutable std::mutex mutex_;
    std::vector<QString> written_;
};

}  // namespace test
}  // namespace framewell
