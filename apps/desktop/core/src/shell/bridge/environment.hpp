#pragma once
// Process-wide settings read once before the window shell starts.

namespace velune::shell {

// VELUNE_DESK_AUTOMATION=1: WebDriver may drive the window.
bool automation_requested();

// VELUNE_DESK_DEV_SERVER=1 in a debug build configured with VELUNE_DESK_DEV_SERVER (the one
// ./scripts/dev makes): the window loads the page from the development server. Every other
// build ignores the variable.
bool dev_server_requested();

// Without automation, clears WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER so that
// no remote-inspector port opens. Call before any thread starts.
void prepare_environment(bool automation);

}  // namespace velune::shell
