#pragma once

#include "platform/RawValue.h"

namespace framewell {

class L10nManager;

// The kind of game event that on-screen text or the classification model
// recognised. The raw value is the stored and exchanged form (keyword groups
// name event types by it).
enum class GameEventType { kill, death, goal, victory, defeat, menu, loading, gameplay, unknown };

inline constexpr RawValueTable<GameEventType, 9> gameEventTypeRawValues{{
    {GameEventType::kill, "kill"},
    {GameEventType::death, "death"},
    {GameEventType::goal, "goal"},
    {GameEventType::victory, "victory"},
    {GameEventType::defeat, "defeat"},
    {GameEventType::menu, "menu"},
    {GameEventType::loading, "loading"},
    {GameEventType::gameplay, "gameplay"},
    {GameEventType::unknown, "unknown"},
}};

inline QString rawValue(GameEventType value) { return rawValueIn(gameEventTypeRawValues, value); }
template <>
inline std::optional<GameEventType> fromRawValue<GameEventType>(QStringView text) {
    return fromRawValueIn(gameEventTypeRawValues, text);
}

// Events worth a highlight on their own: kills, deaths, goals and victories.
constexpr bool isHighlightWorthy(GameEventType type) {
    switch (type) {
    case GameEventType::kill:
    case GameEventType::death:
    case GameEventType::goal:
    case GameEventType::victory:
        return true;
    case GameEventType::defeat:
    case GameEventType::menu:
    case GameEventType::loading:
    case GameEventType::gameplay:
    case GameEventType::unknown:
        return false;
    }
    return false;
}

// "game_event." followed by the raw value.
inline QString displayKey(GameEventType type) { return QStringLiteral("game_event.") + rawValue(type); }

// The looked-up text of displayKey (a missing key shows as itself).
QString displayName(GameEventType type, const L10nManager& l10n);
QString displayName(GameEventType type);

}  // namespace framewell
