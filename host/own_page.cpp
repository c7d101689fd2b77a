/*
 * Builds the address of one of our pages and tests whether a URI is exactly that page.
 */
#include "host/own_page.h"

#include "config/app_config.h"

namespace pelmoran::host {

std::string own_page_address(std::string_view page_file) {
  return std::string(config::kAssetOrigin) + "/" + std::string(page_file);
}

bool is_own_page(std::string_view uri, std::string_view page_address) {
  if (page_address.empty() || !uri.starts_with(page_address)) return false;
  const auto rest = uri.substr(page_address.size());
  // A rest of "#/x" passes, while "?x" or "x" fails.
  return rest.empty() || rest.front() == '#';
}

}  // namespace pelmoran::host
