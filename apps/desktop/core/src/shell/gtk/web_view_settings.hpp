#pragma once
// The web context and web view settings of the application's window. bench/window's bare
// window applies the same ones, so the benchmarks compare like with like.

#include <webkit2/webkit2.h>

#include "shell/gtk/render_policy.hpp"

namespace velune::shell {

// A new web context (the caller owns it) with the window's memory policy and cache model.
WebKitWebContext* make_web_context();

// A new settings object for the window's view, with the acceleration policy applied.
WebKitSettings* make_view_settings(AccelerationPolicy policy);

}  // namespace velune::shell
