/*
 * Parses a page's message and checks its shape: string token and command, then either base64 raw
 * bytes or the arguments as given.
 */
#include "host/page_message.h"

#include <glib.h>

namespace pelmoran::host {

using nlohmann::json;

std::optional<PageMessage> read_page_message(std::string_view text) {
  // Without exceptions, bad JSON yields a discarded value, which is not an object and is refused.
  json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto token = message.find("t");
  const auto command = message.find("c");
  if (token == message.end() || !token->is_string() || command == message.end() || !command->is_string()) {
    return std::nullopt;
  }
  PageMessage out{token->get<std::string>(), command->get<std::string>(), json::object()};
  if (auto bytes = message.find("b"); bytes != message.end()) {
    if (!bytes->is_string()) return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(bytes->get_ref<const std::string&>().c_str(), &length);
    out.payload = shell::RawBytes{std::string(reinterpret_cast<const char*>(decoded), length)};
    g_free(decoded);
  } else if (auto args = message.find("a"); args != message.end()) {
    out.payload = std::move(*args);
  }
  return out;
}

}  // namespace pelmoran::host
