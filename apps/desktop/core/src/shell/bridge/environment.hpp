#pragma once
// Process-wide settings read once before the window shell starts.

namespace velune::shell {

// Whether WebDriver may drive the window: only a build made with automation support, and only
// when the switch's value is exactly "1" (`value` is null when the variable is unset).
bool automation_allowed(bool built_in, const char* value);

// automation_allowed for this build and VELUNE_DESK_AUTOMATION.
bool automation_requested();

// VELUNE_DESK_DEV_SERVER=1 in a debug build configured with VELUNE_DESK_DEV_SERVER (the one
// ./scripts/dev makes): the window loads the page from the development server. Every other
// build ignores the variable.
bool dev_server_requested();

// Clears DESKTOP_AUTOSTART_ID, and without automation WEBKIT_INSPECTOR_SERVER and
// WEBKIT_INSPECTOR_HTTP_SERVER so that no remote-inspector port opens. Call before any thread
// starts.
void prepare_environment(bool automation);

}  // namespace velune::shell
