#pragma once
// What each window may call of the shell's own commands ("plugin:{plugin}|{command}"), and the
// opener's address scope. The program's own commands (no "plugin:" prefix) are not in here: any
// window of ours may call them.
#include <span>
#include <string>
#include <string_view>

namespace pelmoran::config {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// One grant: `window` may call `key`. A key may be granted more than once.
struct Grant {
  std::string_view key;
  std::string_view window;
};

// The resolved table: 111 distinct keys, "main" and "notify" only, nothing denied.
std::span<const Grant> granted_table();

bool is_plugin_command(std::string_view key);

// True when the table grants `key` to the window labelled `window`.
bool is_granted(std::string_view key, std::string_view window);

// "Command {command} not allowed by ACL"
std::string acl_refusal_text(std::string_view key);

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*"; nothing denied.
bool opener_scope_allows(std::string_view url);

}  // namespace pelmoran::config
