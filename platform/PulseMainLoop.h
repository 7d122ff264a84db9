#pragma once

// Helpers shared by the PulseAudio layers (PulseCapture, PulseStreamTaps,
// PulsePlayback), each
// of which runs a threaded main loop of its own. Only platform/ includes this.

#include <pulse/pulseaudio.h>

namespace PulseMainLoop {

// Holds the main loop's lock for a scope.
class Lock {
public:
    explicit Lock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

inline bool contextGood(pa_context *context)
{
    return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// Waits (lock held) until an operation has ended; its callback signals the loop.
inline void await(pa_threaded_mainloop *loop, pa_context *context, pa_operation *operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && contextGood(context))
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

// Connects a new context to the default server and waits (lock held) until
// it is ready; its state callback must signal the loop. Returns 0 or an error code.
inline int connect(pa_threaded_mainloop *loop, pa_context *context)
{
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pa_context_errno(context);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return 0;
        if (!PA_CONTEXT_IS_GOOD(state))
            return pa_context_errno(context) ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
        pa_threaded_mainloop_wait(loop);
    }
}

// Lets go of a record stream (lock held): no callback of it runs after this.
inline void release(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// Lets go of a context (lock held): no callback of it runs after this.
inline void release(pa_context *&context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

} // namespace PulseMainLoop
