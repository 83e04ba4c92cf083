/*
 * Decodes the arguments of one listener operation and applies it to the EventFlow; a decoding
 * failure returns before the flow is touched.
 */
#include "shell/bridge/page_operations.hpp"

#include "shell/bridge/bridge_protocol.hpp"

namespace velune::shell {

Result<ordered_json> run_event_operation(EventFlow& flow, Route route, const json& args) {
  if (route == Route::event_listen) {
    auto decoded = decode_listen_args(args);
    if (!decoded) return std::move(decoded).take_error();
    const ListenArgs& listen = decoded.value();
    return ordered_json(flow.listen(listen.event, listen.handler, listen.acknowledges));
  }
  if (route == Route::event_unlisten) {
    auto decoded = decode_unlisten_args(args);
    if (!decoded) return std::move(decoded).take_error();
    // The result is dropped: removing a listener that is already gone answers null too.
    flow.unlisten(decoded.value().event, decoded.value().listener);
    return ordered_json(nullptr);
  }
  if (route == Route::event_ack) {
    auto decoded = decode_ack_args(args);
    if (!decoded) return std::move(decoded).take_error();
    // The flow ignores an unknown listener and takes off no more than the listener holds.
    flow.ack(decoded.value().listener, decoded.value().units);
    return ordered_json(nullptr);
  }
  return make_error("not an event operation");
}

}  // namespace velune::shell
