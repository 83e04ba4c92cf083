#pragma once
// Scripts the shell injects into the top frame of the page.

#include <string>

namespace velune::shell {

// Defines window.__VELUNE_DESK__: invoke, transformCallback, unregisterCallback, __deliver.
const std::string& bridge_script();

// The shell plugin's script: a click on a target="_blank" link to an http(s), mailto or tel
// URL goes to plugin:shell|open instead of a new window.
const std::string& link_script();

}  // namespace velune::shell
