#pragma once
// Desktop Entry files of the launcher: the handler of the "pelmoran" link scheme and the
// autostart entry, written through GKeyFile. The texts are built here without touching the disk,
// so that the quoting of the Exec line (a program path may hold spaces, quotes or dollar signs),
// which GLib does not offer, is tested on its own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelmoran::host {

// One argument of an Exec line: left bare when it holds no reserved character, else in double
// quotes with " ` $ \ escaped; "%" doubled. The file format's string escapes come on writing.
std::string desktop_exec_arg(std::string_view arg);

// Exec value of a program with fixed arguments, optionally followed by a bare field code ("%u").
std::string desktop_exec_line(const std::filesystem::path& program, const std::vector<std::string>& args,
                              std::string_view field_code = {});

// The user's handler of "x-scheme-handler/<scheme>" for each scheme: the program started with
// the link as its one argument.
std::string scheme_handler_entry(const std::filesystem::path& program, const std::vector<std::string>& schemes);

// The autostart entry: the program started with `args` ("--minimized").
std::string autostart_entry(const std::filesystem::path& program, const std::vector<std::string>& args);

// mimeapps.list with `mime=desktop_id` under [Default Applications]. Other groups, keys and
// comments are kept, in GKeyFile's spacing ("key=value", a blank line before each group); a text
// GKeyFile cannot read is an error, so the user's list is never rewritten from a guess.
Result<std::string> set_default_application(std::string_view mimeapps, std::string_view mime,
                                            std::string_view desktop_id);

// The program's own file (/proc/self/exe), resolved once at start-up so that a later replacement
// of the file does not change it.
std::filesystem::path own_program_path();

// Writes `text` to `file` through the one durable replacement, creating the folder.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view text);

inline constexpr std::string_view kDesktopId = "com.pelmoran.launcher.desktop";

// The system's data folders as the desktop reads them: $XDG_DATA_DIRS, else /usr/local/share and
// /usr/share.
std::vector<std::filesystem::path> system_data_dirs();

// The entry that `cmake --install` laid for `program`: com.pelmoran.launcher.desktop in the
// applications folder of the first of `data_dirs` that has one (the one the desktop reads), when
// its Exec starts this very program. None for a launcher run from its build tree.
std::optional<std::filesystem::path> installed_entry(const std::filesystem::path& program,
                                                     const std::vector<std::filesystem::path>& data_dirs);

// Registers the launcher as the user's handler of the schemes and makes its entry the default of
// each scheme in $XDG_CONFIG_HOME/mimeapps.list (left alone when it exists but cannot be read).
// An installed launcher's entry is the installed one, shown in menus: a hidden handler entry that
// an earlier run wrote under $XDG_DATA_HOME would hide it, and is removed. Otherwise the entry is
// written there, hidden from menus.
Result<void> register_scheme_handlers(const std::filesystem::path& program, const std::vector<std::string>& schemes);

}  // namespace pelmoran::host
