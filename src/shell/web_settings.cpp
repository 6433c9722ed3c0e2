// The web context and view settings of a single-document application.

#include "shell/web_settings.hpp"

namespace quorvel {

// Changes `context` in place, whereas the settings are a new object that has no effect until a
// view is given it.
WebKitSettings* configure_web_context(WebKitWebContext* context, bool gpu_compositing,
                                      bool developer_extras) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);

  WebKitSettings* settings = webkit_settings_new();
  // The page cache keeps earlier pages ready for going back, and a single document has none.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  // Canvas drawing itself still works, without the GPU, whatever gpu_compositing says.
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, developer_extras);
  // Choosing between always and never leaves the decision to the flag alone, where an on-demand
  // policy would let the page's content switch compositing on.
  webkit_settings_set_hardware_acceleration_policy(
      settings, gpu_compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace quorvel
