#pragma once
// The application context handed to the window shell: identity, the window, the page's assets.
// All of it is fixed at build time.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "common/result.hpp"
#include "shell/bridge/assets.hpp"

namespace velune::shell {

// What the window shell tells the desktop about the application (program and display name).
struct Identity {
  std::string product_name;
  // The application id on the session bus, shared with the desktop entry and the metainfo.
  std::string identifier;
  // Also the window's class, by which docks match it to its desktop entry.
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  std::span<const EmbeddedAsset> assets;
};

Identity app_identity();
WindowConfig main_window_config();

// Fails when the asset table cannot serve the page.
Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets);

// The context is built on a thread of its own with this stack: a deliberately generous, fixed
// size, so the start-up's stack need does not depend on the main thread's limit (ulimit -s),
// and a failure to get it is reported with its own exit code (101) before the window exists.
inline constexpr std::size_t kContextThreadStack = 8u << 20;

// Runs `job` on a new thread with the given stack size and waits for it. The error is the
// system's reason when the thread cannot be created.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

// Builds the context on a thread with an 8 MiB stack. Exits with code 101 when that thread
// cannot be created or the context cannot be built, saying why on standard error.
AppContext build_context_or_exit(std::span<const EmbeddedAsset> assets);

}  // namespace velune::shell
