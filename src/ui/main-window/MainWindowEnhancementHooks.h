#pragma once

#include <QString>

namespace framewell {

class PreviewSessionStore;
class TelemetryReporter;
class V21VideoEnhancementController;

namespace platform {
class NotificationCenter;
}

// Whether a usage event of the enhancement controller goes on to the usage
// telemetry: only the features and actions the telemetry's vocabulary
// holds ("user_preset" is not among them, so user presets stay private).
bool forwardsEnhancementUsageEvent(const QString& feature, const QString& action);

// Installs the main window's hooks into the enhancement controller, each
// replacing the one installed before, and mirrors the engine's recording
// source and screenshot size choices into it:
// - usage events pass the filter above, then go to `telemetry`;
// - the panel's recording source and screenshot size requests change the
//   engine's choices (a recording source change waits while the engine
//   records, finishes a recording or buffers a replay);
// - holding the original shows the engine's preview without its look;
// - a screenshot request posts the window's screenshot command on `center`.
// The engine is held weakly: its hooks do nothing once it is gone. The guide
// hook stays unset until the connection guide exists. Main thread.
void installEnhancementHooks(V21VideoEnhancementController& controller, PreviewSessionStore& engine,
                             TelemetryReporter& telemetry, platform::NotificationCenter& center);

}  // namespace framewell
