#include "ui/main-window/PrimaryPictureBindings.h"

#include "ui/main-window/MainWindowSettings.h"

namespace framewell {

ValueBinding<double> PrimaryPictureBindings::adjustment(PrimaryLayerPort& port, Member member,
                                                        ValueBinding<double> fallback) {
    return {
        [&port, member, get = fallback.get] {
            if (!port.isDirectorWorkspace()) {
                return get();
            }
            return port.primaryAdjustments().value_or(StudioMacPrimaryAdjustments{}).*member;
        },
        [&port, member, set = fallback.set](double value) {
            if (!port.isDirectorWorkspace()) {
                set(value);
                return;
            }
            StudioMacPrimaryAdjustments adjustments = port.primaryAdjustments().value_or(StudioMacPrimaryAdjustments{});
            adjustments.*member = value;
            port.setPrimaryAdjustments(adjustments);
        },
    };
}

ValueBinding<bool> PrimaryPictureBindings::mirror(PrimaryLayerPort& port, MainWindowSettings& settings) {
    return {
        [&port, &settings] {
            return port.isDirectorWorkspace() ? port.isPrimaryMirrored()
                                              : settings.read(MainWindowSettings::isMirrorEnabled);
        },
        [&port, &settings](bool mirrored) {
            if (port.isDirectorWorkspace()) {
                port.setPrimaryMirrored(mirrored);
            } else {
                settings.write(MainWindowSettings::isMirrorEnabled, mirrored);
            }
        },
    };
}

}  // namespace framewell
