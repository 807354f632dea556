#include "platform/CursorHider.h"

#include <QCursor>
#include <QGuiApplication>

namespace framewell::platform {

CursorHider::~CursorHider() { release(); }

void CursorHider::hide() {
    // One override per hider, pushed on the first hide only: the application's
    // override stack then holds one entry for this hider however often it nests.
    if (depth_++ == 0) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }
}

void CursorHider::show() {
    if (depth_ == 0) {
        return;
    }
    if (--depth_ == 0) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void CursorHider::release() {
    if (depth_ > 0) {
        depth_ = 1;
        show();
    }
}

}  // namespace framewell::platform
