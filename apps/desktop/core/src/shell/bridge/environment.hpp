#pragma once
// Process-wide settings read once before the window shell starts.

namespace velune::shell {

// VELUNE_DESK_AUTOMATION=1: WebDriver may drive the window.
bool automation_requested();

// Without automation, clears WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER so that
// no remote-inspector port opens. Call before any thread starts.
void prepare_environment(bool automation);

}  // namespace velune::shell
