/*
 * Builds desktop entry texts and mimeapps.list edits in memory with GKeyFile, then writes them for
 * scheme registration. desktop_exec_arg and desktop_exec_line produce the Exec quoting.
 * scheme_handler_entry and autostart_entry wrap that quoting in a Desktop Entry group.
 * register_scheme_handlers first looks for an installed entry that starts this program. It then
 * removes or writes the user's handler entry, and finally sets the default of each scheme in
 * mimeapps.list, written through the durable replacement.
 */
#include "host/desktop_entry.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <system_error>

#include "ports/app_dirs.h"
#include "ports/files.h"

namespace pelmoran::host {
namespace fs = std::filesystem;

namespace {

// Any of these characters in an argument forces double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kDefaultsGroup = "Default Applications";

// Owns one GKeyFile; copying is deleted so that the file is freed once.
struct KeyFile {
  KeyFile() : file(g_key_file_new()) {}
  ~KeyFile() { g_key_file_free(file); }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // GKeyFile writes string values with the format's escapes (backslash, line breaks).
  std::string text() const {
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    std::string out(data, length);
    g_free(data);
    return out;
  }

  GKeyFile* file;
};

std::string desktop_entry(const std::vector<std::pair<const char*, std::string>>& keys) {
  KeyFile entry;
  // Keys are set in the given order; a repeated key overwrites the earlier value.
  for (const auto& [key, value] : keys) g_key_file_set_string(entry.file, kEntryGroup, key, value.c_str());
  return entry.text();
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
  std::string quoted;
  // "/opt/my app" becomes "\"/opt/my app\"" and "a$b" without spaces becomes "\"a\\$b\""; an empty
  // argument becomes "\"\"".
  if (arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos) {
    quoted += '"';
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = arg;
  }
  std::string out;
  // Percent signs are doubled inside and outside quotes alike: "50%" becomes "50%%".
  for (char c : quoted) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string desktop_exec_line(const fs::path& program, const std::vector<std::string>& args,
                              std::string_view field_code) {
  std::string line = desktop_exec_arg(program.string());
  for (const auto& a : args) line += ' ' + desktop_exec_arg(a);
  if (!field_code.empty()) {
    line += ' ';
    line += field_code;
  }
  return line;
}

std::string scheme_handler_entry(const fs::path& program, const std::vector<std::string>& schemes) {
  std::string mime;
  // Each type ends in a semicolon, as in "x-scheme-handler/a;x-scheme-handler/b;"; with no schemes
  // the value is empty.
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return desktop_entry({{"Type", "Application"},
                        {"Name", "Pelmoran"},
                        {"Exec", desktop_exec_line(program, {}, "%u")},
                        {"Terminal", "false"},
                        {"NoDisplay", "true"},
                        {"MimeType", mime}});
}

std::string autostart_entry(const fs::path& program, const std::vector<std::string>& args) {
  return desktop_entry({{"Type", "Application"},
                        {"Name", "Pelmoran"},
                        {"Exec", desktop_exec_line(program, args)},
                        {"Terminal", "false"},
                        {"X-GNOME-Autostart-enabled", "true"}});
}

Result<std::string> set_default_application(std::string_view mimeapps, std::string_view mime,
                                            std::string_view desktop_id) {
  KeyFile list;
  GError* error = nullptr;
  if (!g_key_file_load_from_data(list.file, mimeapps.data(), mimeapps.size(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 &error)) {
    std::string why = error->message;
    g_error_free(error);
    return err(Error::other(why));
  }
  // Creates the group and the key when they are missing, and replaces an existing value for the
  // same MIME type.
  g_key_file_set_string(list.file, kDefaultsGroup, std::string(mime).c_str(), std::string(desktop_id).c_str());
  return list.text();
}

fs::path own_program_path() {
  // Resolved once per process; a failed read gives an empty path, which stays empty.
  static const fs::path path = [] {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
  }();
  return path;
}

Result<void> write_file_atomically(const fs::path& file, std::string_view text) {
  std::error_code ec;
  // An existing folder is not an error for create_directories.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return err(Error::io(ec));
  return ports::replace_file(file, text);
}

std::vector<fs::path> system_data_dirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable falls back to the two default folders.
  const std::string dirs = value && *value ? value : "/usr/local/share/:/usr/share/";
  std::vector<fs::path> out;
  std::size_t begin = 0;
  // Empty segments are skipped: "a::b:" yields a and b; the loop ends once begin passes the end of
  // the text.
  while (begin <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
    if (end > begin) out.emplace_back(dirs.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

namespace {

// The program an entry's Exec line starts, as a launcher would find it; empty when it has none.
fs::path entry_program(const fs::path& entry) {
  KeyFile file;
  if (!g_key_file_load_from_file(file.file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  gchar* exec = g_key_file_get_string(file.file, kEntryGroup, "Exec", nullptr);
  if (!exec) return {};
  gchar** argv = nullptr;
  // Field codes such as %u stay as later arguments; only argv[0] is looked up.
  const bool parsed = g_shell_parse_argv(exec, nullptr, &argv, nullptr);
  g_free(exec);
  if (!parsed) return {};
  // An absolute argv[0] is kept when it is executable; a bare name is searched in PATH.
  gchar* found = g_find_program_in_path(argv[0]);
  g_strfreev(argv);
  fs::path program = found ? fs::path(found) : fs::path();
  g_free(found);
  return program;
}

// A handler entry of ours that keeps itself out of menus: what a run from the build tree writes.
bool is_hidden_handler(const fs::path& entry) {
  KeyFile file;
  if (!g_key_file_load_from_file(file.file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  // A missing or unreadable NoDisplay key counts as false.
  const bool hidden = g_key_file_get_boolean(file.file, kEntryGroup, "NoDisplay", nullptr);
  gchar* mime = g_key_file_get_string(file.file, kEntryGroup, "MimeType", nullptr);
  // Any scheme-handler type counts, not only the configured schemes.
  const bool handler = mime && std::string_view(mime).find("x-scheme-handler/") != std::string_view::npos;
  g_free(mime);
  return hidden && handler;
}

}  // namespace

std::optional<fs::path> installed_entry(const fs::path& program, const std::vector<fs::path>& data_dirs) {
  for (const auto& dir : data_dirs) {
    const fs::path entry = dir / "applications" / kDesktopId;
    std::error_code ec;
    if (!fs::is_regular_file(entry, ec)) continue;
    // The first one found is the one the desktop shows: another program's entry there is not ours.
    const fs::path starts = entry_program(entry);
    // equivalent compares the files themselves, so a symlinked path to the same program matches;
    // an error means the entry is not ours.
    if (!starts.empty() && fs::equivalent(starts, program, ec) && !ec) return entry;
    // Only the first regular entry found is judged; later folders are never examined.
    return std::nullopt;
  }
  return std::nullopt;
}

Result<void> register_scheme_handlers(const fs::path& program, const std::vector<std::string>& schemes) {
  auto data = ports::user_data_dir();
  auto config = ports::user_config_dir();
  // Fails before touching any file when either user folder is unknown.
  if (!data || !config) return err(Error::other("no home folder"));
  const fs::path user_entry = *data / "applications" / kDesktopId;
  if (installed_entry(program, system_data_dirs())) {
    // A user entry without NoDisplay, or without a scheme-handler type, is kept even when an
    // installed entry exists.
    if (is_hidden_handler(user_entry)) {
      if (auto removed = ports::remove_file(user_entry); !removed) return err(std::move(removed).error());
    }
  } else if (auto written = write_file_atomically(user_entry, scheme_handler_entry(program, schemes)); !written) {
    return written;
  }
  fs::path list = *config / "mimeapps.list";
  std::string text;
  // Only a missing list starts empty: one that cannot be read is the user's and stays as it is.
  if (auto existing = ports::read_file(list, ports::kConfigFileLimit)) {
    text = std::move(existing).value();
  } else if (existing.error().os_error() != ENOENT) {
    return err(Error::other("cannot read " + list.string() + ": " + existing.error().text()));
  }
  for (const auto& s : schemes) {
    // Each scheme edits the text left by the previous one, so all of them end up in one list.
    auto changed = set_default_application(text, "x-scheme-handler/" + s, kDesktopId);
    // A list GKeyFile cannot read is the user's to mend: it stays as it is.
    if (!changed) return err(Error::other("cannot read " + list.string() + ": " + changed.error().text()));
    text = std::move(changed).value();
  }
  // The list is written even when no value changed.
  return write_file_atomically(list, text);
}

}  // namespace pelmoran::host
