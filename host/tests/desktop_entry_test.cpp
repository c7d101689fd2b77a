/*
 * Checks the desktop integration helpers against the desktop's own parsing rules. Exec arguments
 * must come back unchanged after a GKeyFile load and shell-style splitting. Edits to mimeapps.list
 * must set one default and leave every other line in place. Scheme registration must choose
 * between an installed entry and a handler of the user's own. The SchemeRegistration fixture
 * points XDG_DATA_DIRS at two folders under a scratch root and restores it afterwards, and the
 * last test runs desktop-file-validate and xdg-mime on the written files when they are installed.
 */
#include "host/desktop_entry.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/fixture_support.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::host {
namespace {

// What a launcher makes of an entry's Exec line: the file format's string escapes (GKeyFile), then
// the quoting (g_shell_parse_argv follows the same double-quote rules for these characters).
std::vector<std::string> launcher_argv(const std::string& entry) {
  GKeyFile* kf = g_key_file_new();
  // Loading fails on malformed group or key syntax, so a broken entry is reported here before its
  // Exec line is read.
  EXPECT_TRUE(g_key_file_load_from_data(kf, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  // This undoes the file format's escapes, such as a doubled backslash or \n; the returned string
  // is owned here and freed after splitting.
  char* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(kf);
  EXPECT_NE(exec, nullptr);
  int argc = 0;
  char** argv = nullptr;
  // Splits the Exec value into words as a shell would, removing quotes and backslash escapes; on
  // failure the raw value is printed.
  EXPECT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
  g_free(exec);
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

TEST(DesktopExec, ProgramPathsSurviveQuotingAndEscaping) {
  // The paths cover spaces, quotes, backslashes, dollar and backtick, shell operators and control
  // characters; each must survive as a single word.
  const std::vector<std::string> paths = {
      "/usr/bin/pelmoran-launcher",   "/home/a b/Games/pelmoran launcher",
      "/opt/it's/$HOME/`id`/x\"y\\z", "/tmp/semi;colon&amp|pipe>gt<lt~tilde*star?q#hash(p)",
      "/tmp/line\nbreak\ttab",
  };
  for (const auto& path : paths) {
    auto argv = launcher_argv(autostart_entry(path, {"--minimized"}));
    // Exactly two words means the path was not split on a space, tab or newline and the option
    // stayed separate.
    ASSERT_EQ(argv.size(), 2u) << path;
    EXPECT_EQ(argv[0], path);
    EXPECT_EQ(argv[1], "--minimized");
  }
}

TEST(DesktopExec, QuotesOnlyWhatNeedsItAndDoublesPercent) {
  EXPECT_EQ(desktop_exec_arg("/usr/bin/pelmoran"), "/usr/bin/pelmoran");
  // Only a character that needs it triggers double quotes; a plain path is written bare.
  EXPECT_EQ(desktop_exec_arg("/a b"), "\"/a b\"");
  // Inside quotes a backslash and a dollar sign are escaped once here; the file doubles the backslashes.
  EXPECT_EQ(desktop_exec_arg("/a\\b"), "\"/a\\\\b\"");
  // A dollar sign inside quotes gets one backslash, just as a backslash does.
  EXPECT_EQ(desktop_exec_arg("/a$b"), "\"/a\\$b\"");
  // Percent starts a field code in Exec, so a literal one is doubled; it needs no quoting.
  EXPECT_EQ(desktop_exec_arg("/100%"), "/100%%");
  // An empty path still yields one word, written as an empty pair of quotes.
  EXPECT_EQ(desktop_exec_arg(""), "\"\"");
  // Traced: the one backslash in /a\b becomes two inside the quotes, and the key file escape
  // doubles each again, so four backslashes appear in the Exec line.
  EXPECT_NE(autostart_entry("/a\\b", {}).find("\nExec=\"/a\\\\\\\\b\"\n"), std::string::npos);
}

TEST(DesktopEntries, SchemeHandlerAndAutostart) {
  // A path with a space is quoted and followed by %u, the field code for one URL; MimeType lists
  // one x-scheme-handler type per scheme, each ending in a semicolon.
  auto handler = scheme_handler_entry("/opt/My Games/pelmoran", {"pelmoran"});
  EXPECT_NE(handler.find("\nExec=\"/opt/My Games/pelmoran\" %u\n"), std::string::npos) << handler;
  EXPECT_NE(handler.find("\nMimeType=x-scheme-handler/pelmoran;\n"), std::string::npos);
  EXPECT_TRUE(handler.starts_with("[Desktop Entry]\n"));

  // A plain path stays unquoted, with its arguments following after single spaces.
  auto autostart = autostart_entry("/usr/bin/pelmoran", {"--minimized"});
  EXPECT_NE(autostart.find("\nExec=/usr/bin/pelmoran --minimized\n"), std::string::npos) << autostart;
  EXPECT_NE(autostart.find("\nType=Application\n"), std::string::npos);
}

TEST(MimeApps, SetsTheDefaultAndKeepsEverythingElse) {
  const std::string id = "com.pelmoran.launcher.desktop";
  const std::string mime = "x-scheme-handler/pelmoran";
  struct Case {
    std::string name, before, after;
  };
  // An empty file gets a new Default Applications group; an existing group has our key replaced in
  // place or appended before the next group, which then follows a blank line. An old handler
  // listed under Added Associations is left as it is.
  const std::vector<Case> cases = {
      {"empty file", "", "[Default Applications]\nx-scheme-handler/pelmoran=" + id + "\n"},
      {"other section only", "[Added Associations]\ntext/plain=a.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\nx-scheme-handler/pelmoran=" + id + "\n"},
      {"replaces an old handler",
       "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmoran=old.desktop\n\n[Added Associations]\n"
       "x-scheme-handler/pelmoran=old.desktop;\n",
       "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmoran=" + id +
           "\n\n[Added Associations]\nx-scheme-handler/pelmoran=old.desktop;\n"},
      {"adds to the existing section before the next one, comments kept",
       "[Default Applications]\n# mine\ntext/html=b.desktop\n[Added Associations]\ntext/plain=a.desktop;\n",
       "[Default Applications]\n# mine\ntext/html=b.desktop\nx-scheme-handler/pelmoran=" + id +
           "\n\n[Added Associations]\ntext/plain=a.desktop;\n"},
  };
  for (const auto& c : cases) {
    auto out = set_default_application(c.before, mime, id);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(out.value(), c.after) << c.name;
    // A second pass over the output must change nothing, so registering the same default again is
    // a no-op.
    EXPECT_EQ(set_default_application(out.value(), mime, id).value(), out.value()) << c.name << ": not idempotent";
  }
  // A line that is neither a group, a key nor a comment: the list is not ours to rewrite.
  EXPECT_FALSE(set_default_application("stray line\n[Default Applications]\n", mime, id));
}

class SchemeRegistration : public shell::testing::XdgTestEnv {
 protected:
  void SetUp() override {
    XdgTestEnv::SetUp();
    // The earlier value is saved so that TearDown can restore it; an unset variable stays nullopt
    // and is unset again.
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs) saved_data_dirs_ = dirs;
    // local-share comes first in the list, so an entry there is found before one in share.
    set_env("XDG_DATA_DIRS", (root_ / "local-share").string() + ":" + (root_ / "share").string());
  }
  void TearDown() override {
    if (saved_data_dirs_) {
      set_env("XDG_DATA_DIRS", *saved_data_dirs_);
    } else {
      unset_env("XDG_DATA_DIRS");
    }
    XdgTestEnv::TearDown();
  }
  std::filesystem::path list() const { return config_home() / "mimeapps.list"; }
  // The user's own handler entry, named kDesktopId, under the data home.
  std::filesystem::path handler() const { return data_home() / "applications" / std::string(kDesktopId); }
  // An executable file standing for a program.
  std::filesystem::path program(const std::string& name) const {
    const auto file = root_ / "bin" / name;
    write_file(file, "#!/bin/sh\n");
    // 0755 makes the file executable; its body is only a shebang line.
    std::filesystem::permissions(file, std::filesystem::perms(0755));
    return file;
  }

 private:
  // nullopt when XDG_DATA_DIRS was unset at SetUp.
  std::optional<std::string> saved_data_dirs_;
};

// An installed launcher uses the entry installed with it, shown in menus: no hidden handler of the
// user's (one that an earlier run from a build tree wrote is removed, as it would hide the
// installed one); a launcher run from elsewhere writes its own.
TEST_F(SchemeRegistration, AnInstalledLauncherUsesItsInstalledEntry) {
  const auto launcher = program("pelmoran-launcher");
  // This name holds a space, so its entry's Exec is written quoted.
  const auto other = program("other launcher");
  const std::string shown = "[Desktop Entry]\nType=Application\nName=Pelmoran\nExec=";
  struct Case {
    const char* name;
    std::string local_share;  // the entry in the first system folder, or ""
    std::string share;        // in the second
    std::string users;        // the user's entry before, or ""
    bool installed;           // registration uses the installed entry
    std::string users_after;  // "" for none, "written" for a hidden handler of ours
  };
  // Exec running exactly this launcher with %u marks an installed entry as ours.
  const std::string our_exec = shown + launcher.string() + " %u\n";
  const std::string other_exec = shown + "\"" + other.string() + "\" %u\n";
  const std::string hidden = scheme_handler_entry("/old/build/pelmoran-launcher", {"pelmoran"});
  const std::string users_own = shown + "/home/me/my-wrapper %u\nMimeType=x-scheme-handler/pelmoran;\n";
  // In every case the list ends up naming kDesktopId as the default. Only the first entry found in
  // the system folders counts, and only when its Exec runs this launcher; another program's entry
  // in local-share hides ours in share. The substr call drops the trailing "Exec=" (five
  // characters), leaving that entry with no Exec at all. When an entry is installed, a hidden
  // handler from an earlier build is removed, but the user's own entry is kept.
  const Case cases[] = {
      {"no installed entry", "", "", "", false, "written"},
      {"installed in the second folder", "", our_exec, "", true, ""},
      {"installed; a hidden handler of an earlier run", our_exec, "", hidden, true, ""},
      {"installed; the user's own entry shown in menus", "", our_exec, users_own, true, users_own},
      {"another program's entry", "", other_exec, "", false, "written"},
      {"another program's entry found first", other_exec, our_exec, "", false, "written"},
      {"an entry without Exec", "", shown.substr(0, shown.size() - 5), "", false, "written"},
  };
  for (const auto& c : cases) {
    // Each case starts from empty folders, so no file from the previous case is seen.
    std::filesystem::remove_all(root_ / "local-share");
    std::filesystem::remove_all(root_ / "share");
    std::filesystem::remove_all(data_home());
    std::filesystem::remove_all(config_home());
    const auto at = [&](const char* dir) { return root_ / dir / "applications" / std::string(kDesktopId); };
    if (!c.local_share.empty()) write_file(at("local-share"), c.local_share);
    if (!c.share.empty()) write_file(at("share"), c.share);
    if (!c.users.empty()) write_file(handler(), c.users);

    // installed_entry must reach the same decision that register_scheme_handlers acts on.
    EXPECT_EQ(installed_entry(launcher, system_data_dirs()).has_value(), c.installed) << c.name;
    ASSERT_TRUE(register_scheme_handlers(launcher, {"pelmoran"})) << c.name;
    EXPECT_EQ(read_file(list()), "[Default Applications]\nx-scheme-handler/pelmoran=" + std::string(kDesktopId) + "\n")
        << c.name;
    // An empty users_after means no handler file; "written" means the handler entry for this
    // launcher; any other value is the exact expected content.
    if (c.users_after.empty()) {
      EXPECT_FALSE(std::filesystem::exists(handler())) << c.name;
    } else if (c.users_after == "written") {
      EXPECT_EQ(read_file(handler()), scheme_handler_entry(launcher, {"pelmoran"})) << c.name;
    } else {
      EXPECT_EQ(read_file(handler()), c.users_after) << c.name;
    }
  }
}

TEST_F(SchemeRegistration, WritesTheHandlerAndKeepsTheUsersList) {
  // With no list at all, registration creates one holding only our default.
  ASSERT_TRUE(register_scheme_handlers("/usr/bin/pelmoran", {"pelmoran"}));  // no list yet
  EXPECT_EQ(read_file(list()), "[Default Applications]\nx-scheme-handler/pelmoran=" + std::string(kDesktopId) + "\n");
  EXPECT_NE(read_file(handler()).find("MimeType=x-scheme-handler/pelmoran;"), std::string::npos);

  // A default for another type stays in place, and ours is appended below it.
  write_file(list(), "[Default Applications]\ntext/html=b.desktop\n");
  ASSERT_TRUE(register_scheme_handlers("/usr/bin/pelmoran", {"pelmoran"}));
  EXPECT_EQ(read_file(list()),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/pelmoran=" + std::string(kDesktopId) + "\n");
}

TEST_F(SchemeRegistration, AListThatCannotBeReadIsLeftAsItIsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
  };
  // A valid list grown past 1 MiB by one long comment line; registration must refuse it rather
  // than rewrite it.
  const std::string large = "[Default Applications]\n" + std::string(1024 * 1024, '#') + "\n";
  const Case cases[] = {
      {"FIFO", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"over 1 MiB", [&](const auto& at) { write_file(at, large); }},
  };
  // The deadline turns a hang into a failure: opening the FIFO waits for a writer, and reading
  // /dev/zero never ends.
  core::testing::run_with_deadline(std::chrono::seconds(10), [&] {
    for (const auto& c : cases) {
      // remove acts on a symlink itself rather than its target, so the previous case's link or
      // FIFO is cleared.
      std::filesystem::remove(list());
      std::filesystem::create_directories(config_home());
      c.plant(list());
      // symlink_status reports the entry's own type, so a link or FIFO replaced by a regular file
      // would be caught.
      const auto before = std::filesystem::symlink_status(list()).type();
      const auto registered = register_scheme_handlers("/usr/bin/pelmoran", {"pelmoran"});
      ASSERT_FALSE(registered) << c.name;
      // The error must name mimeapps.list.
      EXPECT_NE(registered.error().text().find("mimeapps.list"), std::string::npos) << registered.error();
      EXPECT_EQ(std::filesystem::symlink_status(list()).type(), before) << c.name << ": replaced";
    }
  });
  // The large list from the last case must still be there byte for byte.
  EXPECT_EQ(read_file(list()), large) << "the user's list is kept whole";
}

// The desktop's own tools read what we write; they are optional on a build machine.
struct ToolRun {
  // Stays -1 when the program could not be started; out then stays empty.
  int status = -1;
  std::string out;
};

bool on_path(const char* program) {
  // Returns a newly allocated full path, or NULL when the program is not found.
  gchar* found = g_find_program_in_path(program);
  const bool present = found != nullptr;
  g_free(found);
  return present;
}

ToolRun run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  // The pointers borrow from argv and env, which outlive the call; both arrays end with the NULL
  // that g_spawn_sync requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  ToolRun run;
  gchar* out = nullptr;
  gchar* errors = nullptr;
  // Only the given environment reaches the tool, and PATH is searched for it; stdout and stderr
  // are joined into out.
  if (g_spawn_sync(nullptr, args.data(), envp.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &errors, &run.status,
                   nullptr)) {
    run.out = std::string(out) + errors;
  }
  g_free(out);
  g_free(errors);
  return run;
}

TEST_F(SchemeRegistration, TheDesktopToolsAcceptWhatIsWritten) {
  const bool validate = on_path("desktop-file-validate");
  const bool xdg_mime = on_path("xdg-mime");
  if (!validate && !xdg_mime) GTEST_SKIP() << "neither desktop-file-validate nor xdg-mime is installed";

  // An installed handler that was the default before: only our own default entry outranks it.
  write_file(data_home() / "applications" / "old.desktop", scheme_handler_entry("/bin/sh", {"pelmoran"}));
  // The leading comment and the other group must survive the rewrite; the final check looks for
  // the comment.
  write_file(list(),
             "# mine\n[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
             "x-scheme-handler/pelmoran=old.desktop\n");
  // A space and a dollar sign in the path exercise the quoting that desktop-file-validate checks.
  ASSERT_TRUE(register_scheme_handlers("/opt/My Games/pel$moran", {"pelmoran"}));
  const auto autostart = root_ / "autostart" / std::string(kDesktopId);
  write_file(autostart, autostart_entry("/opt/My Games/pel$moran", {"--minimized"}));

  // The tools read the scratch home and config folders instead of the real user's.
  const std::vector<std::string> env = {
      "HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + config_home().string(),
      "XDG_DATA_HOME=" + data_home().string(), "XDG_DATA_DIRS=/usr/share", "PATH=/usr/bin:/bin"};
  if (validate) {
    for (const auto& entry : {handler(), autostart}) {
      const auto run = run_tool({"desktop-file-validate", entry.string()}, env);
      // Validation must pass with no output at all, warnings included.
      EXPECT_EQ(run.status, 0) << entry << ": " << run.out;
      EXPECT_EQ(run.out, "") << entry;
    }
  }
  if (xdg_mime) {
    const auto run = run_tool({"xdg-mime", "query", "default", "x-scheme-handler/pelmoran"}, env);
    EXPECT_EQ(run.status, 0) << run.out;
    // Our entry must outrank the old.desktop default planted above.
    EXPECT_EQ(run.out, std::string(kDesktopId) + "\n");
  }
  EXPECT_NE(read_file(list()).find("# mine\n"), std::string::npos) << "the user's comment is kept";
}

}  // namespace
}  // namespace pelmoran::host
