#include "host/top_frame_rules.h"

#include <nlohmann/json.hpp>

namespace pelmoran::host {
namespace {

// The content blocker's url-filter is a regular expression.
std::string literal_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string top_frame_rules(std::string_view own_origin) {
  const nlohmann::json trigger_base = {{"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
  nlohmann::json block = {{"trigger", trigger_base}, {"action", {{"type", "block"}}}};
  block["trigger"]["url-filter"] = ".*";
  nlohmann::json ours = {{"trigger", trigger_base}, {"action", {{"type", "ignore-previous-rules"}}}};
  ours["trigger"]["url-filter"] = "^" + literal_pattern(own_origin) + "/";
  return nlohmann::json::array({block, ours}).dump();
}

}  // namespace pelmoran::host
