#pragma once
// The one way other threads hand work to a GLib main loop.

#include <glib.h>

#include <functional>

namespace velune::shell {

// Runs `task` once, on the thread that runs `context` (null: the default main context). The
// source owns the closure: it is freed when the source goes, after it ran or when the context
// is dropped before it could, so it neither leaks nor runs twice. Callable from any thread;
// returns the source's id.
guint post(std::function<void()> task, gint priority = G_PRIORITY_DEFAULT_IDLE,
           GMainContext* context = nullptr);

}  // namespace velune::shell
