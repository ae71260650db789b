// Serves the embedded interface to the web view under the custom scheme, with
// each file's headers (the content-security policy on pages).
#include <libsoup/soup.h>

#include "platform/gtk/gtk_shell_internal.hpp"

namespace quendari::platform {

namespace {

// Answers one request with whatever the resolver in data returns for its path: a not-found error
// for an empty result, else a 200 response carrying the asset's body and headers.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<HttpChannel::AssetResolver*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  // An empty resolver leaves asset unset and so ends in the not-found branch; a null path is
  // looked up as "".
  if (assets) asset = assets(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The GBytes wraps the string's buffer without copying it, so the string moves to the heap and
  // is deleted only when the last reference to the bytes goes, which may be after serve has
  // returned.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  for (const auto& [name, value] : asset->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response and the stream hold references of their own, so these calls drop only the local
  // ones.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_interface_scheme(WebKitWebContext* context, HttpChannel::AssetResolver assets) {
  // Only the first call in the process takes effect; later ones return before their assets are
  // stored.
  static bool registered = false;
  if (registered) return;
  registered = true;
  auto* resolver = new HttpChannel::AssetResolver(std::move(assets));  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, DesktopShell::kScheme, serve, resolver, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the scheme from counting as mixed content; CORS-enabled lets pages make
  // cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, DesktopShell::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, DesktopShell::kScheme);
}

}  // namespace quendari::platform
