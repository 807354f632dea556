#pragma once

#include <QStringList>

namespace framewell {

// What the post-start steps and the signal watch ask of engine work that is
// not wired in yet: the recording pause and the highlight classifier. Until
// those land, this keeps the pause state the watch reads and records each
// request in `calls` ("togglePause", "prepareHighlightClassifier"), so their
// effect can be checked. Main thread only.
class StartupWatchStandIns {
public:
    bool isPaused() const { return isPaused_; }
    void togglePause() {
        isPaused_ = !isPaused_;
        calls << QStringLiteral("togglePause");
    }
    void prepareHighlightClassifier() { calls << QStringLiteral("prepareHighlightClassifier"); }

    // The recording work sets the pause state; tests set it directly.
    void setPaused(bool paused) { isPaused_ = paused; }

    QStringList calls;

private:
    bool isPaused_ = false;
};

}  // namespace framewell
