// Hands queued events to the page: one evaluate call per main-loop pass carries a whole batch,
// and the next batch waits until the page has run the previous one.
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

// Enough to keep the page busy for a pass without making other answers wait long.
constexpr std::size_t kBatchUnits = 512u << 10;

void deliver_next(ShellState& state);

// The state lives as long as the process, so the closure may hold it by reference.
void deliver_soon(ShellState& state) {
  post([&state] { deliver_next(state); });
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // A failure means the page went away; its listeners were reset with it.
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
  state.evaluate_in_flight = false;
  if (state.flow->has_pending()) deliver_soon(state);
}

void deliver_next(ShellState& state) {
  if (state.evaluate_in_flight || !state.view) return;  // the completion looks again
  std::vector<Envelope> batch = state.flow->take_batch(kBatchUnits);
  if (batch.empty()) return;
  const std::string script = delivery_script(batch);
  state.evaluate_in_flight = true;
  // In the bridge's script world, which alone reaches the page's half over the private port.
  webkit_web_view_evaluate_javascript(state.view, script.data(), static_cast<gssize>(script.size()),
                                      kScriptWorld, nullptr, nullptr, on_evaluated, &state);
}

}  // namespace

void start_event_delivery(ShellState& state) {
  state.flow->set_wake([&state] { deliver_soon(state); });
  if (state.flow->has_pending()) deliver_soon(state);
}

}  // namespace velune::shell
