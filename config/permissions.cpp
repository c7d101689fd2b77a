/*
 * Builds one flat grant table at compile time from two key lists: the core set once for "main" and
 * once for "notify", then the main-only set for "main". Lookups scan it linearly for an exact,
 * case-sensitive match of both key and window label, so a repeated entry only repeats a grant. The
 * opener scope is a separate check on an address's case-insensitive scheme prefix.
 */
#include "config/permissions.h"

#include <algorithm>
#include <array>

namespace pelmoran::config {
namespace {

// The shell's core default set, granted to both windows.
constexpr std::string_view kCoreDefault[] = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:app|shell_version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window: queries, plus the toggle that double-clicking a drag region uses
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Granted to "main" alone (is_maximized and open_url each hold a second entry there).
constexpr std::string_view kMainOnly[] = {
    "plugin:window|close",
    "plugin:window|hide",
    "plugin:window|minimize",
    "plugin:window|set_focus",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
    "plugin:window|is_maximized",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:deep-link|get_current",
    "plugin:dialog|open",
    "plugin:opener|open_url",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
};

// A key listed twice, such as is_maximized in both lists, takes two slots; nothing is merged.
constexpr std::size_t kGrantCount = 2 * std::size(kCoreDefault) + std::size(kMainOnly);

// Being constexpr, kTable is filled at compile time. `table{}` initialises every slot, as constant
// evaluation requires, and `i` ends exactly at kGrantCount because the three loops cover the sizes
// summed above.
constexpr std::array<Grant, kGrantCount> build_table() {
  std::array<Grant, kGrantCount> table{};
  std::size_t i = 0;
  // Order carries no meaning for lookups, which always scan the whole table.
  for (auto key : kCoreDefault) table[i++] = {key, "main"};
  for (auto key : kCoreDefault) table[i++] = {key, "notify"};
  for (auto key : kMainOnly) table[i++] = {key, "main"};
  return table;
}

constexpr auto kTable = build_table();

// Only `text` is lowercased and `prefix` is compared as given, so every pattern passed in must
// already be lowercase.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// A view of static storage that stays valid for the program's lifetime.
std::span<const Grant> granted_table() { return kTable; }

// The check is case-sensitive: "Plugin:app|name" is not a plugin command.
bool is_plugin_command(std::string_view key) { return key.starts_with(kPluginPrefix); }

// An unknown window label matches nothing and is refused; "notify" holds the core set only.
bool is_granted(std::string_view key, std::string_view window) {
  return std::any_of(kTable.begin(), kTable.end(),
                     [&](const Grant& grant) { return grant.key == key && grant.window == window; });
}

// Example: "plugin:dialog|open" gives "Command plugin:dialog|open not allowed by ACL".
std::string acl_refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

bool opener_scope_allows(std::string_view url) {
  // A scheme is case-insensitive; what follows it is any text.
  for (std::string_view pattern : {"mailto:", "tel:", "http://", "https://"}) {
    if (starts_with_ignoring_case(url, pattern)) return true;
  }
  return false;
}

}  // namespace pelmoran::config
