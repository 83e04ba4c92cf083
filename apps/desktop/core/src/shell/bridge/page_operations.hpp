#pragma once
// The event facility's operations the page calls (event.listen, event.unlisten, event.ack),
// answered at once on the thread that delivers events.

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/bridge/event_flow.hpp"
#include "shell/bridge/url_policy.hpp"

namespace velune::shell {

// `route` is one of Route::event_listen, event_unlisten and event_ack: the listener's number,
// or null.
Result<ordered_json> run_event_operation(EventFlow& flow, Route route, const json& args);

}  // namespace velune::shell
