#pragma once

namespace framewell::platform {

// Hides the mouse pointer over the application's windows through the
// application-wide override cursor. Hides and shows nest: the pointer comes
// back with the show that balances the first hide, a show with nothing hidden
// does nothing, and destroying the hider brings the pointer back. Main thread;
// needs a QGuiApplication (the offscreen platform will do).
class CursorHider final {
public:
    CursorHider() = default;
    ~CursorHider();
    CursorHider(const CursorHider&) = delete;
    CursorHider& operator=(const CursorHider&) = delete;

    void hide();
    void show();
    // Shows the pointer whatever the number of hides (a window closing, game
    // mode ending by any path).
    void release();

    bool isHidden() const { return depth_ > 0; }
    int depth() const { return depth_; }

private:
    int depth_ = 0;
};

}  // namespace framewell::platform
