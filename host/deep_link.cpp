/*
 * Reads deep links from command lines by rewriting each argument through GLib's URI parser and
 * keeping it only when its scheme is in the configured list. init records the first start's link.
 * on_second_start also records the link and sends it to every listener as a JSON array of one
 * string.
 */
#include "host/deep_link.h"

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pelmoran::host {

std::optional<std::string> normalize_url(std::string_view url) {
  std::string text(url);
  // Without a base URI, relative references fail to parse; ENCODED keeps percent escapes as they
  // were given.
  GUri* uri = g_uri_parse(text.c_str(),
                          GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
  if (!uri) return std::nullopt;
  char* written = g_uri_to_string(uri);
  std::string out = written ? written : "";
  g_free(written);
  g_uri_unref(uri);
  if (out.empty()) return std::nullopt;
  return out;
}

DeepLinks::DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::optional<std::string> DeepLinks::link_of(const std::vector<std::string>& args) const {
  if (schemes_.empty() || args.size() != 2) return std::nullopt;
  auto link = normalize_url(args[1]);
  if (!link) return std::nullopt;
  // The comparison is exact, so a configured scheme with capitals never matches the lower-cased
  // scheme.
  auto scheme = link->substr(0, link->find(':'));
  if (std::find(schemes_.begin(), schemes_.end(), scheme) == schemes_.end()) return std::nullopt;
  return link;
}

void DeepLinks::init(const std::vector<std::string>& args) {
  // A command line without a link leaves current_ as it was.
  if (auto link = link_of(args)) current_ = std::move(link);
}

bool DeepLinks::on_second_start(const std::vector<std::string>& args) {
  auto link = link_of(args);
  if (!link) return false;
  current_ = *link;
  // Invalid UTF-8 is replaced rather than thrown, and non-ASCII text is written as is.
  std::string payload = nlohmann::json::array({*link}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (auto& l : listeners_) l(payload);
  return true;
}

}  // namespace pelmoran::host
