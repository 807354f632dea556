#include "enhance/enhancement/EnhancementUserPresetStore.h"

#include "imaging/enhancement/EnhancementPresetStore.h"
#include "platform/JsonWriter.h"
#include "platform/SecureRandom.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace framewell {

namespace {

// The elements of a JSON array exactly as they are written (white space
// around them dropped); nothing when `bytes` is not one well-formed array.
std::optional<QList<QByteArray>> arrayElements(const QByteArray& bytes) {
    QJsonParseError error{};
    if (!QJsonDocument::fromJson(bytes, &error).isArray() || error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    // The text is valid JSON from here on, so tracking strings and nesting
    // is enough to find the top-level commas.
    QList<QByteArray> elements;
    const qsizetype open = bytes.indexOf('[');
    qsizetype start = open + 1;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            const QByteArray element = bytes.mid(start, i - start).trimmed();
            if (!element.isEmpty()) {
                elements.append(element);
            }
            if (c == ']') {
                break;
            }
            start = i + 1;
        }
    }
    return elements;
}

// The preset an element holds, made fit for use; nothing when it does not
// read or its profile is not valid.
std::optional<EnhancementUserPreset> decodePreset(const QByteArray& element) {
    const QJsonDocument document = QJsonDocument::fromJson(element);
    if (!document.isObject()) {
        return std::nullopt;
    }
    std::expected<EnhancementUserPreset, DecodeError> preset = EnhancementUserPreset::fromJson(document.object());
    if (!preset) {
        return std::nullopt;
    }
    std::optional<EnhancementProfile> profile = EnhancementPresetStore::normalize(preset->profile, true);
    if (!profile) {
        return std::nullopt;
    }
    preset->profile = std::move(*profile);
    return std::move(*preset);
}

}  // namespace

EnhancementUserPresetStore::EnhancementUserPresetStore(platform::UserDefaults& defaults) : defaults_(defaults) {}

std::vector<EnhancementUserPreset> EnhancementUserPresetStore::loadUserPresets() const {
    std::vector<EnhancementUserPreset> presets;
    const std::optional<QByteArray> stored = defaults_.bytesValue(QString(userPresetsKey));
    if (!stored) {
        return presets;
    }
    for (const QByteArray& element : arrayElements(*stored).value_or(QList<QByteArray>{})) {
        if (std::optional<EnhancementUserPreset> preset = decodePreset(element)) {
            presets.push_back(std::move(*preset));
        }
    }
    return presets;
}

void EnhancementUserPresetStore::saveUserPresets(const std::vector<EnhancementUserPreset>& presets) {
    const QString key(userPresetsKey);
    QList<QByteArray> elements;
    elements.reserve(presets.size());
    for (const EnhancementUserPreset& preset : presets) {
        const std::expected<QByteArray, platform::JsonWriter::Error> bytes =
            platform::JsonWriter::write(preset.toJson());
        if (!bytes) {
            return;
        }
        elements.append(*bytes);
    }
    // What this version cannot read goes back as it was, after the rest.
    if (const std::optional<QByteArray> stored = defaults_.bytesValue(key)) {
        for (const QByteArray& element : arrayElements(*stored).value_or(QList<QByteArray>{})) {
            if (!decodePreset(element)) {
                elements.append(element);
            }
        }
    }
    const QByteArray list = '[' + elements.join(',') + ']';
    if (defaults_.bytesValue(key) != list) {
        defaults_.set(key, list);
    }
}

std::optional<EnhancementModuleSwitches> EnhancementUserPresetStore::loadModuleSwitches() const {
    const std::optional<platform::DefaultsDictionary> stored = defaults_.dictionaryValue(QString(moduleSwitchesKey));
    if (!stored) {
        return std::nullopt;
    }
    QMap<QString, bool> dictionary;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        const bool* flag = std::get_if<bool>(&it.value().value);
        if (!flag) {
            return std::nullopt;
        }
        dictionary.insert(it.key(), *flag);
    }
    return EnhancementModuleSwitches::fromDictionary(dictionary);
}

void EnhancementUserPresetStore::saveModuleSwitches(const EnhancementModuleSwitches& switches) {
    platform::DefaultsDictionary dictionary;
    const QMap<QString, bool> flags = switches.dictionary();
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        dictionary.insert(it.key(), platform::DefaultsValue(it.value()));
    }
    const QString key(moduleSwitchesKey);
    if (defaults_.dictionaryValue(key) != dictionary) {
        defaults_.set(key, dictionary);
    }
}

bool EnhancementUserPresetStore::loadVirtualCameraEnhancement() const {
    return defaults_.boolValue(QString(virtualCameraEnhancementKey)).value_or(true);
}

void EnhancementUserPresetStore::saveVirtualCameraEnhancement(bool enabled) {
    defaults_.set(QString(virtualCameraEnhancementKey), enabled);
}

std::optional<QUuid> EnhancementUserPresetStore::loadActiveUserPresetID() const {
    const std::optional<QString> stored = defaults_.stringValue(QString(activeUserPresetKey));
    if (!stored) {
        return std::nullopt;
    }
    const std::optional<QUuid> id = EnhancementUserPreset::parseID(*stored);
    if (!id) {
        return std::nullopt;
    }
    for (const EnhancementUserPreset& preset : loadUserPresets()) {
        if (preset.id == *id) {
            return id;
        }
    }
    return std::nullopt;
}

void EnhancementUserPresetStore::saveActiveUserPresetID(const std::optional<QUuid>& id) {
    const QString key(activeUserPresetKey);
    if (!id) {
        defaults_.remove(key);
        return;
    }
    defaults_.set(key, platform::uuidStringUpper(*id));
}

}  // namespace framewell
