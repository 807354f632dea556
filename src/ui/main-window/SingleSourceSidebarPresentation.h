#pragma once

#include "capture/engine/MacPrimarySourceIdentity.h"

#include <QUuid>

#include <optional>

namespace framewell {

struct MainWindowFacts;

// Which source the single workspace shows.
struct SingleSourceSidebarPresentation {
    struct Source {
        enum class Kind { retainedLink, heldExternal, primaryPhone, nativeDevice, none };
        Kind kind = Kind::none;
        QUuid linkID;                                      // retainedLink: the presented link picture
        std::optional<MacPrimarySourceIdentity> identity;  // heldExternal: the engine's confirmed source, if any

        bool isExternal() const { return kind == Kind::retainedLink || kind == Kind::heldExternal; }
        bool isNative() const { return kind == Kind::nativeDevice || kind == Kind::none; }
        friend bool operator==(const Source&, const Source&) = default;
    };

    // First that holds: a link picture the director keeps presented; the
    // primary phone (confirmed, with a transport, not suspended); the
    // engine's held external source; the selected native device; none.
    static Source decide(const MainWindowFacts& facts);
};

}  // namespace framewell
