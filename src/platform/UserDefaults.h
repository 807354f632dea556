#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace framewell::platform {

class SerialQueue;

// One stored value. Arrays and dictionaries nest values of any kind.
struct DefaultsValue;
using DefaultsArray = QList<DefaultsValue>;
using DefaultsDictionary = QMap<QString, DefaultsValue>;

struct DefaultsValue {
    using Storage = std::variant<bool, qint64, double, QString, QByteArray, QDateTime, DefaultsArray, DefaultsDictionary>;
    Storage value;

    DefaultsValue() : value(false) {}
    template <typename T>
        requires std::is_constructible_v<Storage, T>
    DefaultsValue(T v) : value(std::move(v)) {}
    DefaultsValue(int v) : value(qint64{v}) {}
    DefaultsValue(const char* v) : value(QString::fromUtf8(v)) {}

    friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;
};

// Typed settings under dotted keys ("recording.audio_bitrate.v1").
// A value stored as one type and read as another reads as absent; a key with
// no stored value reads its registered default. Thread-safe. A file-backed
// instance writes its whole store to one JSON file by atomic replace, on a
// queue of its own, after each change.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    // In memory only (tests, previews).
    UserDefaults();
    // Backed by `filePath`; loads it now. A missing or unreadable file starts empty.
    explicit UserDefaults(QString filePath);
    ~UserDefaults() override;

    // The process's store: "defaults.json" in the config folder.
    static UserDefaults& standard();

    // The backing file; empty for an in-memory store.
    const QString& filePath() const { return filePath_; }

    void registerDefaults(const DefaultsDictionary& defaults);

    std::optional<DefaultsValue> value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> bytesValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<DefaultsArray> arrayValue(const QString& key) const;
    std::optional<DefaultsDictionary> dictionaryValue(const QString& key) const;

    void set(const QString& key, DefaultsValue value);
    void remove(const QString& key);
    bool contains(const QString& key) const;  // a stored value, not a registered default

    // Waits until every change so far is on disk.
    void flush();

    // File form, exposed for tests of the format.
    static QByteArray encode(const DefaultsDictionary& values);
    static std::optional<DefaultsDictionary> decode(const QByteArray& bytes);

signals:
    // Emitted on the thread that made the change.
    void valueChanged(const QString& key);

private:
    void scheduleWrite();

    mutable std::mutex mutex_;
    DefaultsDictionary values_;
    DefaultsDictionary registered_;
    QString filePath_;
    std::unique_ptr<SerialQueue> writer_;
    bool writePending_ = false;
};

}  // namespace framewell::platform
