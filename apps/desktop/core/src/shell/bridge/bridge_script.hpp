#pragma once
// Scripts the shell injects into the top frame of the page. Their sources are the files in
// src/shell/scripts/, embedded at build time.

#include <string>

namespace velune::shell {

// bridge.js, in the page's own script world: defines window.__VELUNE_DESK__ (invoke, callback,
// removeCallback), which reaches the other half over a private port.
const std::string& bridge_script();

// bridge_world.js, in the bridge's script world: holds the message handler, relays requests,
// answers and events (through window.__veluneDeskDeliver of that world).
const std::string& bridge_world_script();

// bridge_webview2.js, the Windows window's bridge: defines window.__VELUNE_DESK__ over
// chrome.webview's messages (the engine has no separate script worlds to hide a handler in; the
// window checks each message's source instead).
const std::string& bridge_webview2_script();

// link.js: a click on a target="_blank" link to an http(s), mailto or tel URL goes to link.open
// instead of a new window.
const std::string& link_script();

}  // namespace velune::shell
