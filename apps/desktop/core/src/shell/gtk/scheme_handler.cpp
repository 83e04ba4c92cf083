// Serves the embedded page under the app scheme.
#include <memory>
#include <string>

#include "shell/bridge/url_policy.hpp"
#include "shell/gtk/shell_state.hpp"

namespace velune::shell {

namespace {

void free_string(gpointer data) {
  std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  const std::string path = request_path_of_uri(webkit_uri_scheme_request_get_uri(request));
  auto served = lookup_asset(state.context->assets, path);
  if (!served) {
    const GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The page's bytes are handed over, not copied: the GBytes owns the string from here.
  auto body = std::make_unique<std::string>(std::move(served.value().bytes));
  const GBytesPtr bytes(
      g_bytes_new_with_free_func(body->data(), body->size(), free_string, body.get()));
  body.release();
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), served.value().mime_type.c_str());
  // Without headers the page's fetch() sees no Content-Type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served.value().mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  // No Content-Security-Policy header: the page is served as stored.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void install_asset_scheme(WebKitWebContext* web_context, ShellState& state) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), answer_request, &state,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Vite's <script type="module" crossorigin> loads only from a secure, CORS-enabled scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velune::shell
