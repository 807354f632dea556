#pragma once

#include <QString>

namespace framewell::platform {

// Shows a file in the desktop's file manager ("reveal file"). Main thread;
// returns at once, the file manager answers later or never.
class FileReveal {
public:
    virtual ~FileReveal() = default;
    virtual void reveal(const QString& path) = 0;

    // The desktop's own: the file manager's ShowItems call on the session
    // bus, which selects the file in its folder; without a session bus, or
    // when no file manager answers the call, the folder is opened instead.
    static FileReveal& system();
};

}  // namespace framewell::platform
