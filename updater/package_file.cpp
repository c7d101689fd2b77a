/*
 * Removes the temporaries of an interrupted download or replace, and checks whether the program
 * file can be replaced. remove_leftovers derives a name prefix for each target and scans that
 * target's folder for matching names. check_replaceable tests, in order, existence, then folder
 * and file through ports::check_replace_allowed, then the user's write permission, and returns the
 * first failure with its Why.
 */
#include "updater/package_file.h"

#include <string_view>
#include <system_error>

#include "ports/files.h"

namespace pelmoran::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// The prefix of ports::replace_file's temporary names for `target`.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + "."; }

bool is_leftover(const fs::path& file, std::string_view prefix) {
  const std::string name = file.filename().string();
  // The strict length test requires something between prefix and suffix, so ".app..tmp" is not a
  // leftover.
  return name.size() > prefix.size() + kTempSuffix.size() && name.starts_with(prefix) && name.ends_with(kTempSuffix);
}

void remove_in(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  // Any error when opening or advancing the listing ends the scan quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover(it->path(), prefix)) continue;
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    // symlink_status looks at the entry itself, so a link is removed as a link and a folder with a
    // matching name is skipped.
    if (type_ec || (type != fs::file_type::regular && type != fs::file_type::symlink)) continue;
    (void)ports::remove_file(it->path());
  }
}

}  // namespace

void remove_leftovers(const fs::path& package, const fs::path& program) {
  for (const auto& target : {package, program}) {
    if (target.has_filename()) remove_in(target.parent_path(), temp_prefix(target));
  }
}

Result<void, NotReplaceable> check_replaceable(const fs::path& program) {
  using Why = NotReplaceable::Why;
  if (program.empty()) return err(NotReplaceable{Why::Missing, "cannot resolve the program path"});
  std::error_code ec;
  const auto status = fs::status(program, ec);
  if (ec) return err(NotReplaceable{Why::Missing, "cannot read " + program.string() + ": " + ec.message()});
  if (!fs::is_regular_file(status)) {
    return err(NotReplaceable{Why::Missing, program.string() + " is not a regular file"});
  }
  auto allowed = ports::check_replace_allowed(program);
  if (!allowed) {
    const auto& refused = allowed.error();
    return err(NotReplaceable{refused.by_folder ? Why::FolderClosed : Why::FileHeld,
                              "cannot replace " + program.string() + ": " + refused.error.text()});
  }
  if (!ports::writable_by_this_user(program)) {
    return err(NotReplaceable{Why::NotUsers, program.string() + " is not writable by this user"});
  }
  return {};
}

}  // namespace pelmoran::updater
