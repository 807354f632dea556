#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/media/SampleBuffer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

namespace framewell {

namespace platform {
class SerialQueue;
}

// The clean enhanced-output window: the enhanced picture alone, without
// any controls, in a black 16:9 window. Frames arrive from the processed
// frame bus's thread and reach the display layer only on the window's
// render queue ("com.ravik.v21.clean-output-window").
//
// Main thread, except enqueue (any thread).
class MacV21CleanOutputWindowController {
public:
    static constexpr const char* windowTitle = "Ravik Clean Enhanced Output";

    MacV21CleanOutputWindowController();
    ~MacV21CleanOutputWindowController();
    MacV21CleanOutputWindowController(const MacV21CleanOutputWindowController&) = delete;
    MacV21CleanOutputWindowController& operator=(const MacV21CleanOutputWindowController&) = delete;

    static MacV21CleanOutputWindowController& shared();

    // Opens the window, or brings the open one to the front.
    void open();
    // Closes the open window as its close button does.
    void close();
    bool isOpen() const { return !window_.isNull(); }
    QWidget* window() const { return window_.data(); }

    // One frame for the open window; dropped when none is open or the layer
    // is busy. Any thread; never waits.
    void enqueue(const platform::SampleBuffer& sample);

    // Called on the main thread after the window closed (by the user or by
    // close()).
    void setOnWillClose(std::function<void()> handler);

    // The open window's layer, none while closed.
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const;
    // Waits until the render queue has run the work given to it so far.
    void waitForRenderQueue() const;

    // The window's close handling (its close button or close()).
    void windowWillClose();

private:
    std::unique_ptr<platform::SerialQueue> renderQueue_;
    mutable std::mutex layerLock_;  // guards displayLayer_
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer_;
    QPointer<QWidget> window_;
    std::function<void()> onWillClose_;
};

}  // namespace framewell
