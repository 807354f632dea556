// The settings file another version or a damaged disk left behind: decoding
// either refuses it or gives values that survive a write and a second read.

#include "FuzzInput.h"

#include "platform/UserDefaults.h"

using framewell::platform::UserDefaults;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto decoded = UserDefaults::decode(fuzz::bytes(data, size));
    if (!decoded)
        return 0;
    // Compared as written: a stored NaN never equals itself.
    const QByteArray written = UserDefaults::encode(*decoded);
    const auto again = UserDefaults::decode(written);
    fuzz::require(again.has_value(), "a decoded store re-encodes to a readable file");
    fuzz::require(UserDefaults::encode(*again) == written, "a decoded store survives a write and a read");
    return 0;
}
