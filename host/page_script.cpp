/*
 * Builds a document-start user script confined to the top frame and to URIs of the asset scheme,
 * any host and path.
 */
#include "host/page_script.h"

#include <webkit2/webkit2.h>

#include <string>

#include "config/app_config.h"

namespace pelmoran::host {

WebKitUserScript* own_page_script(std::string_view source) {
  const std::string allow = std::string(config::kAssetScheme) + "://*/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  return webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
}

}  // namespace pelmoran::host
