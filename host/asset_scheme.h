#pragma once
// The custom scheme that serves the embedded pages to our web views, with each answer's status,
// content type and headers (the per-page Content-Security-Policy among them).
#include <string_view>

#include "config/asset_table.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelmoran::host {

// Registers `scheme` on the context, marked secure and CORS-enabled. `table` must outlive it.
void register_asset_scheme(WebKitWebContext* context, std::string_view scheme, const config::AssetTable& table);

}  // namespace pelmoran::host
