#include "host/top_frame_rules.h"

#include <nlohmann/json.hpp>

#include <string_view>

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

std::string top_frame_rules(std::span<const std::string> page_addresses) {
  const nlohmann::json trigger_base = {{"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
  nlohmann::json block = {{"trigger", trigger_base}, {"action", {{"type", "block"}}}};
  block["trigger"]["url-filter"] = ".*";
  auto rules = nlohmann::json::array({block});
  for (const auto& page : page_addresses) {
    // The filter has no alternation: the page alone, and the page with a fragment.
    for (const char* end : {"$", "#"}) {
      nlohmann::json ours = {{"trigger", trigger_base}, {"action", {{"type", "ignore-previous-rules"}}}};
      ours["trigger"]["url-filter"] = "^" + literal_pattern(page) + end;
      // Without it the filter ignores letter case, and "LOCALHOST" would pass for our host.
      ours["trigger"]["url-filter-is-case-sensitive"] = true;
      rules.push_back(std::move(ours));
    }
  }
  return rules.dump();
}

}  // namespace pelmoran::host
