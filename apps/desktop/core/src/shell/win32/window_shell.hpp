#pragma once
// The Windows window shell as the start-up routine sees it.

#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge/app_context.hpp"
#include "shell/bridge/event_flow.hpp"
#include "shell/win32/desk_window.hpp"

namespace velune::shell::win32 {

inline constexpr wchar_t kInstanceName[] = L"com.velune.desk";

struct RunOutcome {
  bool ok = false;    // the window was closed, or another instance took over
  std::string error;  // the start-up error as the shell words it
};

// Claims the single instance (handing over and answering ok when another process has it,
// before any web view exists), calls `started` (the first screen's queries may begin), then
// opens the window and pumps messages until it is closed. Call it on the thread that made
// `flow` and `ui`.
RunOutcome run_window(const AppContext& context, EventFlow& flow, UiThread& ui,
                      WindowServices services, std::wstring_view instance_name,
                      const std::function<void()>& started);

}  // namespace velune::shell::win32
