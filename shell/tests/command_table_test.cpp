/*
 * Checks the command table against the page and against its own rules: the native names must match
 * the page's list exactly, only a fixed set of commands may run on the runtime, and a repeated
 * name stops the program when the table is built.
 */
#include "shell/command_table.h"

#include "config/permissions.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace pelmoran::shell {
namespace {

// The names in the page's list (web/core/nativeCommandNames.ts), in its order.
std::vector<std::string> page_list() {
  std::ifstream in(std::string(PELMORAN_SOURCE_DIR) + "/web/core/nativeCommandNames.ts");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The list is the text from the declaration up to the first "] as const" after it; every
  // double-quoted string inside is taken as one name.
  const auto begin = text.find("nativeCommandNames = [");
  const auto end = text.find("] as const", begin);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  const std::string list = text.substr(begin, end - begin);
  std::vector<std::string> names;
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}

TEST(CommandTable, ThePageCallsExactlyTheNativeCommands) {
  std::vector<std::string> native;
  for (const CommandSpec& spec : command_table()) {
    // Plugin commands are left out, since the page's list holds only the native names.
    if (!config::is_plugin_command(spec.name)) native.emplace_back(spec.name);
  }
  const std::vector<std::string> page = page_list();
  EXPECT_EQ(std::set<std::string>(page.begin(), page.end()).size(), page.size()) << "a name twice in the page's list";
  // Comparing sets ignores order and duplicates, so the duplicate check above is needed
  // separately.
  EXPECT_EQ(std::set<std::string>(page.begin(), page.end()), std::set<std::string>(native.begin(), native.end()));
}

TEST(CommandTable, OnlyTheLongCommandsRunOnTheRuntime) {
  std::set<std::string> on_runtime;
  for (const CommandSpec& spec : command_table()) {
    // Every entry must have a body, not only the runtime ones.
    EXPECT_TRUE(spec.body) << spec.name;
    if (spec.runs == RunsOn::kRuntime) on_runtime.emplace(spec.name);
  }
  EXPECT_EQ(on_runtime, (std::set<std::string>{"install_game", "sync_sdk_runtime", "system_login_code", "open_game_dir",
                                               "plugin:updater|check", "plugin:updater|download",
                                               "plugin:updater|install", "plugin:updater|download_and_install"}));
}

// A second entry of one name would never be reached: building such a table stops the program,
// before any page could call it. Names that differ only in case or a space are names of their own.
TEST(CommandTable, ANameDeclaredTwiceStopsTheProgram) {
  const CommandBody body = [](CommandCall&) { return CommandResult::success(nullptr); };
  // The process exits with code 101, and the message names the repeated name.
  EXPECT_EXIT(CommandTable({{"popup", RunsOn::kMainThread, body},
                            {"app_info", RunsOn::kMainThread, body},
                            {"popup", RunsOn::kRuntime, body}}),
              ::testing::ExitedWithCode(101), "^command table: `popup` is declared twice\n");

  const CommandTable table{
      {"popup", RunsOn::kMainThread, body}, {"Popup", RunsOn::kMainThread, body}, {"popup ", RunsOn::kRuntime, body}};
  // Lookup matches bytes exactly: "popup " finds its own entry, and "popups" finds none.
  EXPECT_EQ(table.find("popup ")->runs, RunsOn::kRuntime);
  EXPECT_EQ(table.find("popups"), nullptr);
}

}  // namespace
}  // namespace pelmoran::shell
