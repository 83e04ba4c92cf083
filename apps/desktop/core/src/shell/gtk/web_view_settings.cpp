#include "shell/gtk/web_view_settings.hpp"

#include <string_view>

namespace velune::shell {

namespace {

// WebKit's own limit follows the machine's memory, so a web process that grew during a
// terminal flood keeps what it took for good. Above 40 MiB by WebKit's own count (4 % of this
// limit; the page at rest stays under it) it collects and gives back memory at the next poll: at
// WebKit's default third of a limit, a process that had come down from a flood settled above it
// and kept 5 MiB more. The strict policy throws away compiled code, and a flood's own garbage
// reached it when it sat at 243 MiB, slowing the terminal by a fifth for no lower peak; it is
// kept for a process that is truly too large.
constexpr guint kWebMemoryLimitMiB = 1024;
constexpr double kConservativeShare = 0.04;
constexpr double kStrictShare = 0.95;
constexpr double kPollSeconds = 10.0;

// Sets a feature of `settings` named by WebKit's identifier; one this WebKit lacks is left be.
void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      break;
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebContext* make_web_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebMemoryLimitMiB);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictShare);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservativeShare);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* make_view_settings(AccelerationPolicy policy) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_page_cache(settings, FALSE);  // one page, never left
  // Scroll areas scroll on the page's thread. Scrolled on WebKit's scrolling thread, the
  // terminal's view now and then stopped following the output two rows above its end after a
  // flood (5 runs of the end-to-end flood test in 62), so that the answer to a typed line
  // landed below the visible rows: xterm.js takes a scroll event it did not flag for the user's
  // own scroll, and a position reported back late is one.
  set_feature(settings, "AsyncOverflowScrolling", false);
  if (policy == AccelerationPolicy::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace velune::shell
