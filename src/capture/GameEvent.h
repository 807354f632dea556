#pragma once

#include "capture/GameEventType.h"
#include "platform/RawValue.h"

namespace framewell {

// One classified game event. A plain value: it crosses queues by copy and
// defines no equality of its own.
struct GameEvent {
    // Which recogniser produced the event.
    enum class Source { ocr, coreML, fusion };

    GameEventType type = GameEventType::unknown;
    double confidence = 0;  // the producer's confidence in the recognition
    double timestamp = 0;   // seconds, as the producer stamps it
    Source source = Source::ocr;
};

inline constexpr RawValueTable<GameEvent::Source, 3> gameEventSourceRawValues{{
    {GameEvent::Source::ocr, "OCR"},
    {GameEvent::Source::coreML, "CoreML"},
    {GameEvent::Source::fusion, "OCR+CoreML"},
}};

inline QString rawValue(GameEvent::Source value) { return rawValueIn(gameEventSourceRawValues, value); }
template <>
inline std::optional<GameEvent::Source> fromRawValue<GameEvent::Source>(QStringView text) {
    return fromRawValueIn(gameEventSourceRawValues, text);
}

}  // namespace framewell
