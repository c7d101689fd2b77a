/*
 * Serves a custom WebKit URI scheme from an asset table. register_asset_scheme gives WebKit a heap
 * SchemeData holding a pointer to the table and a nonce source, and marks the scheme secure and
 * CORS-enabled. on_request answers each request through serve_asset, copying the status, content
 * type and headers into a WebKit response. The table is held only by pointer, so it must outlive
 * the context's use of the scheme.
 */
#include "host/asset_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config/asset_server.h"

namespace pelmoran::host {
namespace {

struct SchemeData {
  const config::AssetTable* table;
  config::SystemNonceSource nonces;
};

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request without a URI is served as an empty path rather than dereferencing null.
  config::AssetResponse answer = config::serve_asset(*data->table, uri ? uri : "", data->nonces);

  // The body moves to the heap so the GBytes can point at it without copying; the free function
  // deletes the string once the last reference to the bytes is dropped.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // Content-Type goes into the response's own content-type field here, and again into the header
  // list below.
  if (auto type = answer.header("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(response, std::string(*type).c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These unrefs drop only this function's references; the request keeps what it needs of the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::string_view scheme, const config::AssetTable& table) {
  std::string name(scheme);
  // Freed by the destroy callback passed below once the context releases the scheme, not by this
  // function.
  auto* data = new SchemeData{&table, {}};
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_request, data,
                                         [](gpointer d) { delete static_cast<SchemeData*>(d); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace pelmoran::host
