/*
 * Checks the command grant table. is_granted is tested per key and window with exact matching, and
 * the table's shape is pinned by counts. The ACL refusal message and the URL schemes
 * opener_scope_allows admits are tested too.
 */
#include "config/permissions.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace pelmoran::config {
namespace {

struct GrantCase {
  std::string_view key;
  std::string_view window;
  bool allowed;
};

// Matching is exact: a change of case, a trailing space or a missing "plugin:" prefix is refused,
// and unknown or empty window names get nothing.
TEST(Permissions, GrantsPerWindow) {
  const GrantCase cases[] = {
      // the notification window may read its state but not change it
      {"plugin:window|hide", "notify", false},
      {"plugin:window|close", "notify", false},
      {"plugin:window|minimize", "notify", false},
      {"plugin:window|start_dragging", "notify", false},
      {"plugin:window|inner_size", "notify", true},
      {"plugin:window|internal_toggle_maximize", "notify", true},
      {"plugin:autostart|enable", "notify", false},
      {"plugin:opener|open_url", "notify", false},
      // the main window's title bar, drag region and settings screen
      {"plugin:window|minimize", "main", true},
      {"plugin:window|toggle_maximize", "main", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:window|is_maximized", "main", true},
      {"plugin:dialog|open", "main", true},
      {"plugin:process|restart", "main", true},
      {"plugin:updater|check", "main", true},
      // never granted
      {"plugin:process|exit", "main", false},
      {"plugin:process|exit", "notify", false},
      {"plugin:window|set_size", "main", false},
      {"plugin:dialog|save", "main", false},
      {"plugin:fs|read_file", "main", false},
      // exact keys only
      {"plugin:window|Minimize", "main", false},
      {"plugin:window|minimize ", "main", false},
      {"window|minimize", "main", false},
      // unknown windows get nothing
      {"plugin:window|inner_size", "other", false},
      {"plugin:window|inner_size", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.key, c.window), c.allowed) << c.key << " for " << c.window;
  }
}

// Every grant must belong to "main" or "notify" and be a plugin command.
TEST(Permissions, TableShape) {
  std::set<std::string_view> keys, notify_keys, main_keys;
  for (const auto& grant : granted_table()) {
    keys.insert(grant.key);
    ASSERT_TRUE(grant.window == "main" || grant.window == "notify") << grant.window;
    ASSERT_TRUE(is_plugin_command(grant.key)) << grant.key;
    (grant.window == "main" ? main_keys : notify_keys).insert(grant.key);
  }
  // All 111 distinct keys are granted to main, and 92 of them also to notify. Adding or removing a
  // grant must update these counts.
  EXPECT_EQ(keys.size(), 111u);
  EXPECT_EQ(notify_keys.size(), 92u);
  EXPECT_EQ(main_keys.size(), 111u);
}

TEST(Permissions, RefusalText) {
  EXPECT_EQ(acl_refusal_text("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
}

// mailto, tel, http and https are admitted, with the scheme matched regardless of case. file,
// javascript, the app's own scheme and ftp are refused, as are "http:/", a leading space and the
// empty string.
TEST(Permissions, OpenerScope) {
  const std::pair<std::string_view, bool> cases[] = {
      {"mailto:support@pelmoran.net", true}, {"tel:+70000000000", true},
      {"http://example.test/page", true},    {"https://example.test/page?x=1", true},
      {"HTTPS://example.test/", true},       {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},        {"pelmoran-app://localhost/index.html", false},
      {"ftp://example.test/", false},        {"http:/example.test", false},
      {" https://example.test/", false},     {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_scope_allows(url), allowed) << url;
}

}  // namespace
}  // namespace pelmoran::config
