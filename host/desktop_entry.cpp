#include "host/desktop_entry.h"

#include <cerrno>
#include <sstream>
#include <system_error>

#include "ports/app_dirs.h"
#include "ports/files.h"

namespace pelmoran::host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The file format's escapes for string values, applied after the Exec quoting.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
  std::string quoted;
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
  std::string percent;
  for (char c : quoted) {
    percent += c;
    if (c == '%') percent += '%';
  }
  return escape_string_value(percent);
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
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pelmoran\n"
         "Exec=" + desktop_exec_line(program, {}, "%u") + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" + mime + "\n";
}

std::string autostart_entry(const fs::path& program, const std::vector<std::string>& args) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pelmoran\n"
         "Exec=" + desktop_exec_line(program, args) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string set_default_application(std::string_view mimeapps, std::string_view mime,
                                    std::string_view desktop_id) {
  const std::string entry = std::string(mime) + "=" + std::string(desktop_id);
  std::vector<std::string> lines;
  {
    std::string line;
    std::istringstream in{std::string(mimeapps)};
    while (std::getline(in, line)) lines.push_back(line);
  }
  bool in_section = false;
  bool replaced = false;
  std::optional<std::size_t> section_end;  // index after the section's last non-blank line
  for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
    std::string_view t = trim(lines[i]);
    if (!t.empty() && t.front() == '[') {
      in_section = t == "[Default Applications]";
      if (in_section) section_end = i + 1;
      continue;
    }
    if (!in_section) continue;
    if (!t.empty()) section_end = i + 1;
    auto eq = t.find('=');
    if (eq != std::string_view::npos && trim(t.substr(0, eq)) == mime) {
      lines[i] = entry;
      replaced = true;
    }
  }
  if (!replaced) {
    if (section_end) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*section_end), entry);
    } else {
      if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back("[Default Applications]");
      lines.push_back(entry);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

fs::path own_program_path() {
  static const fs::path path = [] {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
  }();
  return path;
}

Result<void> write_file_atomically(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return err(Error::io(ec));
  return ports::replace_file(file, text);
}

Result<void> register_scheme_handlers(const fs::path& program, const std::vector<std::string>& schemes) {
  auto data = ports::user_data_dir();
  auto config = ports::user_config_dir();
  if (!data || !config) return err(Error::other("no home folder"));
  if (auto written = write_file_atomically(*data / "applications" / kDesktopId, scheme_handler_entry(program, schemes));
      !written) {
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
  for (const auto& s : schemes) text = set_default_application(text, "x-scheme-handler/" + s, kDesktopId);
  return write_file_atomically(list, text);
}

}  // namespace pelmoran::host
