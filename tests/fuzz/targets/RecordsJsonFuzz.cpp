// The records the application keeps as JSON, as another version or a damaged
// disk may leave them: the first byte picks the record kind, the rest is the
// stored form. Each decoder either refuses the input or gives a record whose
// written form reads back to the same written form.

#include "FuzzInput.h"

#include "capture/SensitivityPreset.h"
#include "capture/UserKeywordEntry.h"
#include "capture/engine/KeychainAccountCredentialStore.h"
#include "capture/engine/MacProColorGradingState.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>

using namespace framewell;

namespace {

// The highlight presets' list, stored as one value of the settings store.
void sensitivityPresets(const QByteArray& stored) {
    const QString key = QString::fromLatin1(SensitivityPreset::defaultsKey);
    platform::UserDefaults damaged;
    damaged.set(key, stored);
    const QList<SensitivityPreset> presets = SensitivityPreset::loadAll(damaged);
    if (presets.isEmpty()) {
        return;
    }
    platform::UserDefaults first;
    fuzz::require(SensitivityPreset::saveAll(presets, first), "a loaded preset list can be saved");
    const QList<SensitivityPreset> again = SensitivityPreset::loadAll(first);
    fuzz::require(again.size() == presets.size(), "a saved preset list loads whole");
    platform::UserDefaults second;
    fuzz::require(SensitivityPreset::saveAll(again, second), "a reloaded preset list can be saved");
    fuzz::require(first.bytesValue(key) == second.bytesValue(key), "a preset list survives a save and a load");
}

void userKeywordEntry(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        return;
    }
    const auto entry = UserKeywordEntry::fromJson(document.object());
    if (!entry) {
        return;
    }
    const auto write = [](const UserKeywordEntry& e) { return QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact); };
    const QByteArray written = write(*entry);
    const auto again = UserKeywordEntry::fromJson(QJsonDocument::fromJson(written).object());
    fuzz::require(again.has_value(), "a decoded keyword entry re-encodes to a readable one");
    fuzz::require(write(*again) == written, "a keyword entry survives an encode and a decode");
}

void colorGrading(const QByteArray& stored) {
    const QString key = QString::fromLatin1(MacProColorGradingState::defaultsKey);
    platform::UserDefaults damaged;
    damaged.set(key, stored);
    const MacProColorGradingState state = MacProColorGradingState::load(damaged);
    fuzz::require(state == state.sanitized(), "a loaded grading is sanitised");
    platform::UserDefaults first;
    state.save(first);
    platform::UserDefaults second;
    MacProColorGradingState::load(first).save(second);
    fuzz::require(first.bytesValue(key).has_value() && first.bytesValue(key) == second.bytesValue(key),
                  "a grading survives a save and a load");
}

// The account credential as the keychain item holds it.
void accountCredential(const QByteArray& secret) {
    const QString service = QString::fromLatin1(KeychainAccountCredentialStore::defaultService);
    const QString account = QString::fromLatin1(KeychainAccountCredentialStore::credentialAccount);
    platform::InMemoryKeychain keychain;
    platform::UserDefaults defaults;
    KeychainAccountCredentialStore store(keychain, defaults);
    fuzz::require(keychain.setSecret(service, account, secret).has_value(), "the test keychain takes the item");
    const std::optional<AccountCredential> credential = store.loadCredential();
    if (!credential) {
        return;
    }
    fuzz::require(!credential->refreshToken.isEmpty(), "a credential without a refresh token is refused");
    fuzz::require(!store.saveCredential(*credential).has_value(), "a loaded credential can be saved");
    const auto written = keychain.secret(service, account);
    fuzz::require(written && written->has_value(), "a saved credential is in the keychain");
    fuzz::require(store.loadCredential() == credential, "a credential survives a save and a load");
    fuzz::require(!store.saveCredential(*credential).has_value(), "a reloaded credential can be saved");
    fuzz::require(keychain.secret(service, account) == written, "a credential is written the same way twice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto selected = fuzz::select(data, size, 4);
    switch (selected.choice) {
    case 0:
        sensitivityPresets(selected.rest);
        break;
    case 1:
        userKeywordEntry(selected.rest);
        break;
    case 2:
        colorGrading(selected.rest);
        break;
    default:
        accountCredential(selected.rest);
        break;
    }
    return 0;
}
