#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

namespace framewell::platform {

// A clipboard in memory that keeps every text written to it.
class FakeClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { writes.append(text); }
    QString text() const override { return writes.isEmpty() ? QString() : writes.last(); }

    QStringList writes;
};

}  // namespace framewell::platform
