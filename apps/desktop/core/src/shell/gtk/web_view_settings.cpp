#include "shell/gtk/web_view_settings.hpp"

namespace velune::shell {

void apply_context_settings(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

WebKitSettings* make_view_settings(AccelerationPolicy policy) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_page_cache(settings, FALSE);  // one page, never left
  if (policy == AccelerationPolicy::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace velune::shell
