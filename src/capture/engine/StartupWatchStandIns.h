#pragma once

#include <QStringList>

namespace framewell {

// What the post-start steps ask of engine work that is not wired in yet: the
// highlight classifier. Until it lands, this records each request in `calls`
// ("prepareHighlightClassifier"), so its effect can be checked. Main thread
// only.
class StartupWatchStandIns {
public:
    void prepareHighlightClassifier() { calls << QStringLiteral("prepareHighlightClassifier"); }

    QStringList calls;
};

}  // namespace framewell
