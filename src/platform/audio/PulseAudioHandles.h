#pragma once

// Ownership helpers for libpulse objects, shared by the sound-server code of
// the platform layer.

#include <pulse/pulseaudio.h>

namespace framewell::platform::pulse {

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};

struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

struct OperationDeleter {
    void operator()(pa_operation* operation) const {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
    }
};

// Closes a stream connection run on a threaded main loop: the timer, the
// stream (its callbacks cleared first) and the context go under the loop's
// lock, then the loop is stopped and freed; every handle is left null. Never
// call it from the loop's own thread: stopping joins that thread. `whileLocked`
// runs under the loop's lock before anything is closed.
template <typename WhileLocked>
void closeThreadedConnection(pa_threaded_mainloop*& mainloop, pa_time_event*& timer, pa_stream*& stream,
                             pa_context*& context, WhileLocked whileLocked) {
    if (!mainloop) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop);
    whileLocked();
    if (timer) {
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
        timer = nullptr;
    }
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
    mainloop = nullptr;
}

}  // namespace framewell::platform::pulse
