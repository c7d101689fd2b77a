// One check over what a page may call, what answers it and what the pages do call: the grants
// (config/permissions.cpp), the two command tables (the host's plugin: commands and the updater's
// entries of the program's table), the keys granted with nothing behind them here, and every
// plugin: key that each window's page and the injected drag script name.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "host/plugin_commands.h"
#include "shell/command_table.h"
#include "shell/tests/recording_responder.h"

namespace pelmoran::host {
namespace {

// The commands, by plugin, that the shell's default sets grant (config/permissions.cpp) but that
// have nothing behind them here: each answers "{key} is not available on this platform", and the
// page calls none of them.
struct NotOffered {
  std::string_view plugin;
  std::string_view commands;  // separated by spaces
};
constexpr NotOffered kNotOffered[] = {
    {"app", "bundle_type register_listener remove_listener"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at set_accelerator "
     "set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp set_checked "
     "set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "activity_name scene_identifier"},
    {"opener", "reveal_item_in_dir"},
};

const std::vector<std::string>& plugin_keys_not_offered() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& [plugin, commands] : kNotOffered) {
      std::string_view rest = commands;
      while (!rest.empty()) {
        const auto word = rest.substr(0, rest.find(' '));
        out.push_back(std::string(config::kPluginPrefix) + std::string(plugin) + "|" + std::string(word));
        rest.remove_prefix(std::min(rest.size(), word.size() + 1));
      }
    }
    return out;
  }();
  return keys;
}

struct PageCall {
  std::string key;
  std::string window;  // the window whose page makes the call
  std::string where;   // "web/core/nativePlugins.ts:7"
};

struct CallSurface {
  std::vector<config::Grant> grants;
  std::set<std::string> commands;     // keys that a table answers
  std::set<std::string> not_offered;  // granted, answering "not available on this platform"
  std::vector<PageCall> page_calls;
  std::vector<std::string> unreadable;  // calls no check can follow, one line each
};

std::string joined(const std::set<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// What is wrong, one line each; nothing when grants, tables and calls agree.
std::vector<std::string> disagreements(const CallSurface& surface) {
  std::map<std::string, std::set<std::string>> windows_of;
  for (const auto& grant : surface.grants) windows_of[std::string(grant.key)].insert(std::string(grant.window));
  std::vector<std::string> out;
  for (const auto& key : surface.commands) {
    if (!windows_of.contains(key)) out.push_back(key + " has a command but no window is granted it");
    if (surface.not_offered.contains(key)) out.push_back(key + " has a command but is listed as not offered");
  }
  for (const auto& key : surface.not_offered) {
    if (!windows_of.contains(key)) out.push_back(key + " is listed as not offered but no window is granted it");
  }
  for (const auto& [key, windows] : windows_of) {
    if (!surface.commands.contains(key) && !surface.not_offered.contains(key)) {
      out.push_back(key + " is granted to " + joined(windows) + " but has no command");
    }
  }
  out.insert(out.end(), surface.unreadable.begin(), surface.unreadable.end());
  for (const auto& call : surface.page_calls) {
    if (surface.not_offered.contains(call.key)) {
      out.push_back(call.where + " calls " + call.key + ", which is not available on this platform");
    } else if (!surface.commands.contains(call.key)) {
      out.push_back(call.where + " calls " + call.key + ", which no table has");
    }
    if (!windows_of[call.key].contains(call.window)) {
      out.push_back(call.where + " calls " + call.key + " from " + call.window + ", which is not granted it");
    }
  }
  return out;
}

// The plugin: keys that `text` (the injected drag script) names in quotes outside comments, with
// their lines. A key built at run time is read as written ("plugin:window|${action}"), which no
// table has.
std::vector<std::pair<std::string, int>> keys_named_in(const std::string& text) {
  static const std::regex kQuotedKey(R"(["'`](plugin:[^"'`\n]*)["'`])");
  std::vector<std::pair<std::string, int>> out;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && (line.compare(first, 2, "//") == 0 || line[first] == '*')) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kQuotedKey); it != std::sregex_iterator(); ++it) {
      out.emplace_back((*it)[1].str(), number);
    }
  }
  return out;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pages' calls as the TypeScript compiler reads them (web/tools/page-calls.mjs): each key is
// charged to every window whose page loads the file that names it, by the imports it follows from
// that window's entry, not by the file's folder.
void add_page_calls(CallSurface& surface) {
  const std::filesystem::path root = PELMORAN_SOURCE_DIR;
  const std::string command = "node '" + (root / "web/tools/page-calls.mjs").string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (::pclose(pipe) != 0) out.clear();
  }
  const auto calls = nlohmann::json::parse(out, nullptr, false);
  if (!calls.is_array()) {
    surface.unreadable.push_back(command + " gave no list of the pages' calls");
    return;
  }
  for (const auto& call : calls) {
    if (call.contains("fault")) {
      surface.unreadable.push_back(call["where"].get<std::string>() + ": " + call["fault"].get<std::string>() +
                                   ", which no check can follow");
    } else {
      surface.page_calls.push_back({call["key"], call["window"], call["where"]});
    }
  }
}

void add_drag_script_calls(CallSurface& surface) {
  const std::filesystem::path root = PELMORAN_SOURCE_DIR;
  const auto script = root / "host/injected/bridge_script.h";
  for (auto& [key, line] : keys_named_in(file_text(script))) {
    surface.page_calls.push_back({key, "main", script.lexically_relative(root).string() + ":" + std::to_string(line)});
  }
}

CallSurface this_program() {
  CallSurface surface;
  const auto grants = config::granted_table();
  surface.grants.assign(grants.begin(), grants.end());
  for (const auto& spec : plugin_command_table()) surface.commands.emplace(spec.name);
  for (const auto& spec : shell::command_table()) {
    if (config::is_plugin_command(spec.name)) surface.commands.emplace(spec.name);
  }
  for (auto key : plugin_keys_not_offered()) surface.not_offered.emplace(key);
  add_page_calls(surface);
  add_drag_script_calls(surface);
  return surface;
}

TEST(CommandGrants, TheGrantsTheTablesAndThePagesCallsAgree) {
  const CallSurface surface = this_program();
  for (const auto& line : disagreements(surface)) ADD_FAILURE() << line;

  // The reader found the calls it must: the title bar's, the updater's and the drag script's.
  std::set<std::string> called;
  for (const auto& call : surface.page_calls) called.insert(call.key);
  for (const char* key : {"plugin:window|minimize", "plugin:dialog|open", "plugin:updater|install",
                          "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}) {
    EXPECT_TRUE(called.contains(key)) << key;
  }
}

TEST(CommandGrants, KeysNotOfferedAnswerSo) {
  for (auto key : plugin_keys_not_offered()) {
    auto responder = std::make_shared<shell::testing::RecordingResponder>();
    run_plugin_command(key, nlohmann::json::object(), PluginCaller{}, PluginState{}, responder);
    EXPECT_EQ(responder->count(), 1u) << key;
    EXPECT_EQ(responder->first(), std::make_pair(false, nlohmann::ordered_json(not_available_text(key))));
  }
}

// Each fault the check is there for, planted in a small surface of its own.
TEST(CommandGrants, EachDisagreementIsNamed) {
  const CallSurface agreed{
      .grants = {{"plugin:window|minimize", "main"},
                 {"plugin:window|inner_size", "main"},
                 {"plugin:window|inner_size", "notify"},
                 {"plugin:menu|new", "main"}},
      .commands = {"plugin:window|minimize", "plugin:window|inner_size"},
      .not_offered = {"plugin:menu|new"},
      .page_calls = {{"plugin:window|minimize", "main", "a.ts:1"}, {"plugin:window|inner_size", "notify", "b.ts:2"}},
      .unreadable = {},
  };
  ASSERT_TRUE(disagreements(agreed).empty());

  struct Case {
    const char* name;
    void (*plant)(CallSurface&);
    std::string line;
  };
  const Case cases[] = {
      {"a grant with nothing behind it",
       [](CallSurface& s) {
         s.grants.push_back({"plugin:tray|set_badge", "main"});
       },
       "plugin:tray|set_badge is granted to main but has no command"},
      {"a command nobody may call", [](CallSurface& s) { s.commands.insert("plugin:window|hide"); },
       "plugin:window|hide has a command but no window is granted it"},
      {"a page call to a missing key",
       [](CallSurface& s) {
         s.page_calls.push_back({"plugin:window|unmaximize", "main", "c.ts:3"});
       },
       "c.ts:3 calls plugin:window|unmaximize, which no table has"},
      {"a page call that only meets not available",
       [](CallSurface& s) {
         s.page_calls.push_back({"plugin:menu|new", "main", "d.ts:4"});
       },
       "d.ts:4 calls plugin:menu|new, which is not available on this platform"},
      {"a page call from a window without the grant",
       [](CallSurface& s) {
         s.page_calls.push_back({"plugin:window|minimize", "notify", "e.ts:5"});
       },
       "e.ts:5 calls plugin:window|minimize from notify, which is not granted it"},
      {"a key both answered and listed as not offered",
       [](CallSurface& s) { s.not_offered.insert("plugin:window|minimize"); },
       "plugin:window|minimize has a command but is listed as not offered"},
      {"a stale not-offered key", [](CallSurface& s) { s.not_offered.insert("plugin:path|join"); },
       "plugin:path|join is listed as not offered but no window is granted it"},
      {"a call no check can follow",
       [](CallSurface& s) {
         s.unreadable.push_back("f.ts:6: builds a plugin: key at run time, which no check can follow");
       },
       "f.ts:6: builds a plugin: key at run time, which no check can follow"},
  };
  for (const auto& c : cases) {
    CallSurface planted = agreed;
    c.plant(planted);
    const auto lines = disagreements(planted);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.name;
  }
}

TEST(CommandGrants, ReadsEveryKeyThePageNames) {
  const std::string text =
      "// the shell's own commands (\"plugin:…\")\n"
      "export const a = () => invokeNative<null>(\"plugin:window|minimize\");\n"
      "const b = 'plugin:deep-link|get_current', c = `plugin:opener|open_url`;\n"
      "  * \"plugin:window|close\" in a block comment\n"
      "const d = invokeNative(`plugin:window|${action}`);\n";
  EXPECT_EQ(keys_named_in(text), (std::vector<std::pair<std::string, int>>{{"plugin:window|minimize", 2},
                                                                           {"plugin:deep-link|get_current", 3},
                                                                           {"plugin:opener|open_url", 3},
                                                                           {"plugin:window|${action}", 5}}));
}

}  // namespace
}  // namespace pelmoran::host
