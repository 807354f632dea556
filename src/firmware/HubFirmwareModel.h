#pragma once

#include <functional>

namespace framewell {

// Process-wide state of the hub firmware engine that other parts of the
// application must respect. A firmware write and an application self-update
// exclude each other: the updater refuses checks and relaunches while a write
// runs (it reads writeInProgress()), and a write does not start while the
// updater reports an update in progress (beginWrite()).
class HubFirmwareModel {
public:
    // Answers whether an application update is in progress. Registered by the
    // self-update controller; must be callable from any thread.
    using UpdateInProgressProbe = std::function<bool()>;

    HubFirmwareModel() = delete;

    // A firmware write ("execute") is running. Lock-free; any thread.
    static bool writeInProgress() noexcept;

    // Claims the write flag for one firmware write. False, leaving the flag
    // as it was, when another write holds it or when the registered probe
    // reports an application update in progress. Every true answer is
    // followed by exactly one endWrite() when the write completes.
    static bool beginWrite();
    static void endWrite() noexcept;

    // Replaces the probe; an empty probe means no update can be in progress.
    static void setUpdateInProgressProbe(UpdateInProgressProbe probe);
};

}  // namespace framewell
