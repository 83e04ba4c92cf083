// Hands queued events to the page: one call per main-loop pass carries a whole batch as the
// argument of a fixed function, and the next batch waits until the page has run the previous
// one. The body is a few bytes and the batch arrives as a string value, where a script carrying
// the batch was a new source of up to half a megabyte to scan, compile and collect each time.
#include <memory>
#include <string>

#include "platform/memory.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/glib/main_loop.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

// The page takes in about one delivery between two frames (see the flow's watermark): a
// delivery holds what the widget can take in a frame, and other answers still wait little.
constexpr std::size_t kBatchUnits = 1u << 20;
// After a flood the reader threads' arenas keep the megabytes its buffers took. Once this much
// output has passed and none has come for a while, the process gives the free part back.
constexpr std::size_t kReleaseAfterUnits = 16u << 20;
constexpr guint kQuietMs = 2000;
constexpr std::string_view kDeliverBody =
    "if (window.__veluneDeskDeliver) window.__veluneDeskDeliver(batch);";

void deliver_next(ShellState& state);

// The state lives as long as the process, so the closure may hold it by reference.
void deliver_soon(ShellState& state) {
  post([&state] { deliver_next(state); });
}

gboolean release_when_quiet(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.release_source = 0;
  // Output came back meanwhile: the next time it stops arms this again.
  if (state.delivery_in_flight || state.flow->has_pending()) return G_SOURCE_REMOVE;
  state.units_since_release = 0;
  platform::release_free_memory();
  return G_SOURCE_REMOVE;
}

// Called whenever delivery has caught up: (re)starts the quiet period after enough output.
void release_after_flood(ShellState& state) {
  if (state.units_since_release < kReleaseAfterUnits) return;
  if (state.release_source != 0) g_source_remove(state.release_source);
  state.release_source = g_timeout_add(kQuietMs, release_when_quiet, &state);
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // A failure means the page went away; its listeners were reset with it.
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, nullptr));
  state.delivery_in_flight = false;
  if (state.flow->has_pending())
    deliver_soon(state);
  else
    release_after_flood(state);
}

void deliver_next(ShellState& state) {
  if (state.delivery_in_flight || !state.view) return;  // the completion looks again
  std::vector<Envelope> batch = state.flow->take_batch(kBatchUnits);
  if (batch.empty()) return;
  for (const Envelope& envelope : batch) state.units_since_release += envelope.size;
  // The variant takes the envelopes' bytes as they are, with their NUL, instead of a copy checked
  // again: they are valid UTF-8 without a NUL inside, since JSON escapes control characters.
  auto envelopes = std::make_unique<std::string>(delivery_batch(batch));
  const char* data = envelopes->c_str();
  const gsize size = envelopes->size() + 1;
  const GBytesPtr bytes(g_bytes_new_with_free_func(
      data, size, [](gpointer owned) { delete static_cast<std::string*>(owned); },
      envelopes.release()));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "batch",
                        g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), TRUE));
  // Ours until the call has taken what it needs: the engine does not take a floating reference.
  const GVariantPtr batch_argument(g_variant_ref_sink(g_variant_builder_end(&arguments)));
  state.delivery_in_flight = true;
  // In the bridge's script world, which alone reaches the page's half over the private port.
  webkit_web_view_call_async_javascript_function(
      state.view, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()),
      batch_argument.get(), kScriptWorld, nullptr, nullptr, on_delivered, &state);
}

}  // namespace

void start_event_delivery(ShellState& state) {
  state.flow->set_wake([&state] { deliver_soon(state); });
  if (state.flow->has_pending()) deliver_soon(state);
}

}  // namespace velune::shell
