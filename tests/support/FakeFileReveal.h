#pragma once

#include "platform/FileReveal.h"

#include <QStringList>

namespace framewell::test {

// Records what the code asks the file manager to show.
class FakeFileReveal final : public platform::FileReveal {
public:
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList revealed;
};

}  // namespace framewell::test
