#pragma once

#include <QString>

namespace framewell {

// Posted on the engine's notification centre (main thread) when a finished
// recording could not be published; the object is the raw file's path (a
// QString), which stays in the output staging folder until the next start
// recovers it.
inline const QString recordingPublicationFailedNotification = QStringLiteral("RecordingOutputPublicationFailed");

}  // namespace framewell
