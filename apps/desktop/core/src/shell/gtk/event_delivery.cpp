// Hands queued events to the page: one call per main-loop pass carries a whole batch as the
// argument of a fixed function, and the next batch waits until the page has run the previous
// one. The body is a few bytes and the batch arrives as a string value, where a script carrying
// the batch was a new source of up to half a megabyte to scan, compile and collect each time.
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

// Enough to keep the page busy for a pass without making other answers wait long.
constexpr std::size_t kBatchUnits = 512u << 10;
constexpr std::string_view kDeliverBody =
    "if (window.__veluneDeskDeliver) window.__veluneDeskDeliver(batch);";

void deliver_next(ShellState& state);

// The state lives as long as the process, so the closure may hold it by reference.
void deliver_soon(ShellState& state) {
  post([&state] { deliver_next(state); });
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // A failure means the page went away; its listeners were reset with it.
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, nullptr));
  state.evaluate_in_flight = false;
  if (state.flow->has_pending()) deliver_soon(state);
}

void deliver_next(ShellState& state) {
  if (state.evaluate_in_flight || !state.view) return;  // the completion looks again
  std::vector<Envelope> batch = state.flow->take_batch(kBatchUnits);
  if (batch.empty()) return;
  const std::string envelopes = delivery_batch(batch);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // The envelopes are valid UTF-8 without a NUL: JSON escapes control characters.
  g_variant_builder_add(&arguments, "{sv}", "batch",
                        g_variant_new_take_string(g_strndup(envelopes.data(), envelopes.size())));
  // Ours until the call has taken what it needs: the engine does not take a floating reference.
  const GVariantPtr batch_argument(g_variant_ref_sink(g_variant_builder_end(&arguments)));
  state.evaluate_in_flight = true;
  // In the bridge's script world, which alone reaches the page's half over the private port.
  webkit_web_view_call_async_javascript_function(
      state.view, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()),
      batch_argument.get(), kScriptWorld, nullptr, nullptr, on_evaluated, &state);
}

}  // namespace

void start_event_delivery(ShellState& state) {
  state.flow->set_wake([&state] { deliver_soon(state); });
  if (state.flow->has_pending()) deliver_soon(state);
}

}  // namespace velune::shell
