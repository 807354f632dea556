#include "platform/audio/PulseAudioDevices.h"

#include "platform/audio/PulseAudioHandles.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace framewell::platform {

namespace {

QString propertyText(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// USB ids come as four hexadecimal digits ("048d"); anything else reads as 0.
int hexProperty(const pa_proplist* properties, const char* key) {
    bool ok = false;
    const int value = propertyText(properties, key).toInt(&ok, 16);
    return ok && value >= 0 && value <= 0xFFFF ? value : 0;
}

// How far one request to the server has come: the server's own information
// (which names the defaults) and one object list, and why the list failed.
struct QueryProgress {
    bool serverInfoDone = false;
    bool listDone = false;
    bool failed = false;
    QString failure;
};

// Handles the end marker and failure of a list callback; true when `info`
// is an entry to take.
bool isListEntry(QueryProgress& progress, pa_context* context, int eol, const void* info) {
    if (eol < 0) {
        progress.failed = true;
        progress.failure = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
        progress.listDone = true;
        return false;
    }
    if (eol > 0 || !info) {
        progress.listDone = true;
        return false;
    }
    return true;
}

struct SourceQuery {
    QueryProgress progress;
    AudioSourceList list;
};

struct SinkQuery {
    QueryProgress progress;
    AudioOutputList list;
};

void onSourceServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (info && info->default_source_name) query->list.defaultSourceName = QString::fromUtf8(info->default_source_name);
    query->progress.serverInfoDone = true;
}

void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (!isListEntry(query->progress, context, eol, info)) return;
    AudioSource source;
    source.name = QString::fromUtf8(info->name ? info->name : "");
    source.description = QString::fromUtf8(info->description ? info->description : "");
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    source.bus = propertyText(info->proplist, PA_PROP_DEVICE_BUS);
    source.busPath = propertyText(info->proplist, PA_PROP_DEVICE_BUS_PATH);
    source.sysfsPath = propertyText(info->proplist, "sysfs.path");
    source.vendorID = hexProperty(info->proplist, PA_PROP_DEVICE_VENDOR_ID);
    source.productID = hexProperty(info->proplist, PA_PROP_DEVICE_PRODUCT_ID);
    source.serial = propertyText(info->proplist, PA_PROP_DEVICE_SERIAL);
    if (source.bus == QLatin1String("usb")) source.usbLocationID = AudioDevices::usbLocationFromSysfsPath(source.sysfsPath);
    query->list.sources.push_back(std::move(source));
}

void onSinkServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (info && info->default_sink_name) query->list.defaultOutputName = QString::fromUtf8(info->default_sink_name);
    query->progress.serverInfoDone = true;
}

void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (!isListEntry(query->progress, context, eol, info)) return;
    query->list.outputs.push_back(AudioOutput{info->index, QString::fromUtf8(info->name ? info->name : ""),
                                              QString::fromUtf8(info->description ? info->description : "")});
}

using pulse::ContextDeleter;
using pulse::MainloopDeleter;
using pulse::OperationDeleter;

using StartRequest = std::function<pa_operation*(pa_context*)>;

// Connects to the server the environment names, issues the server-information
// request and one list request, and turns the main loop on this thread until
// both have answered. Gives up once `timeout` has passed or the connection
// ends; a list the server refused comes back as its error.
std::expected<void, AudioDevicesError> askServer(std::chrono::milliseconds timeout, const QueryProgress& progress,
                                                 const StartRequest& startServerInfo, const StartRequest& startList) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;

    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop) return std::unexpected(AudioDevicesError{QStringLiteral("cannot create the PulseAudio main loop")});
    const QByteArray clientName = QCoreApplication::applicationName().toUtf8();
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), clientName.isEmpty() ? "ravik" : clientName.constData()));
    if (!context) return std::unexpected(AudioDevicesError{QStringLiteral("cannot create a PulseAudio context")});

    // One bounded turn of the loop: polls no longer than the time left.
    // False once the deadline has passed or the loop fails.
    auto turn = [&]() -> bool {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0) return false;
        if (pa_mainloop_poll(loop.get()) < 0) return false;
        return pa_mainloop_dispatch(loop.get()) >= 0;
    };

    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected(AudioDevicesError{QString::fromUtf8(pa_strerror(pa_context_errno(context.get())))});
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return std::unexpected(AudioDevicesError{QString::fromUtf8(pa_strerror(pa_context_errno(context.get())))});
        }
        if (!turn()) return std::unexpected(AudioDevicesError{QStringLiteral("no answer from the PulseAudio server in time")});
    }

    std::unique_ptr<pa_operation, OperationDeleter> serverInfo(startServerInfo(context.get()));
    std::unique_ptr<pa_operation, OperationDeleter> list(startList(context.get()));
    if (!serverInfo || !list) {
        return std::unexpected(AudioDevicesError{QString::fromUtf8(pa_strerror(pa_context_errno(context.get())))});
    }
    while (!progress.serverInfoDone || !progress.listDone) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
            return std::unexpected(AudioDevicesError{QStringLiteral("the PulseAudio connection ended")});
        }
        if (!turn()) return std::unexpected(AudioDevicesError{QStringLiteral("no answer from the PulseAudio server in time")});
    }
    if (progress.failed) return std::unexpected(AudioDevicesError{progress.failure});
    return {};
}

}  // namespace

PulseAudioDevices::PulseAudioDevices(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::expected<AudioSourceList, AudioDevicesError> PulseAudioDevices::sources() const {
    SourceQuery query;
    const std::expected<void, AudioDevicesError> asked = askServer(
        timeout_, query.progress,
        [&query](pa_context* context) { return pa_context_get_server_info(context, onSourceServerInfo, &query); },
        [&query](pa_context* context) { return pa_context_get_source_info_list(context, onSourceInfo, &query); });
    if (!asked) return std::unexpected(asked.error());
    return std::move(query.list);
}

std::expected<AudioOutputList, AudioDevicesError> PulseAudioDevices::outputs() const {
    SinkQuery query;
    const std::expected<void, AudioDevicesError> asked = askServer(
        timeout_, query.progress,
        [&query](pa_context* context) { return pa_context_get_server_info(context, onSinkServerInfo, &query); },
        [&query](pa_context* context) { return pa_context_get_sink_info_list(context, onSinkInfo, &query); });
    if (!asked) return std::unexpected(asked.error());
    return std::move(query.list);
}

}  // namespace framewell::platform
