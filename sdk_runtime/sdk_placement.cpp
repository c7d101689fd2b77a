#include "sdk_runtime/sdk_placement.h"

#include <mutex>
#include <system_error>

#include "base/error.h"
#include "ports/files.h"
#include "sdk_runtime/runtime_files.h"
#include "sdk_runtime/sdk_runtime.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// The new library goes to a name that nobody else may have prepared: whatever sits there is
// removed, and the file is created afresh without following a link.
Result<void> write_new_library(const fs::path& path, std::string_view bytes) {
  if (auto removed = ports::remove_file(path); !removed) return err(std::move(removed).error());
  return ports::write_new_file(path, bytes);
}

}  // namespace

Result<bool> install_sdk_into_game(const fs::path& runtime_dir, const fs::path& executable,
                                   std::string_view platform_key, const ticket::UnixClock& clock) {
  const fs::path game_dir = executable.parent_path();
  if (game_dir.empty() || game_dir == executable) return false;
  const std::string library(kSdkLibraryFile);
  const fs::path target = game_dir / library;
  const fs::path source = runtime_dir / "native" / library;
  if (!is_regular(target) || !is_regular(source)) return false;

  auto token = ports::read_file(runtime_dir / kTokenFile);
  if (!token) return err(token.error().text());
  if (!ticket::is_valid_utf8(*token)) return err(std::string("stream did not contain valid UTF-8"));

  auto keys = ticket::build_key_set("*", platform_key);
  if (!keys) return err("SDK runtime signature: " + keys.error().text());
  const std::uint64_t now = clock ? clock() : ticket::unix_now();
  auto claims = ticket::verify_ticket(*keys, *token, kTokenType, kTokenAudience, now);
  if (!claims) return err("SDK runtime signature: " + claims.error().text());

  const auto files = claims->find("files");
  if (files == claims->end() || !files->is_object()) return err(std::string("library is not signed"));
  const auto signed_digest = files->find(sdk_platform_key());
  if (signed_digest == files->end() || !signed_digest->is_string()) {
    return err(std::string("library is not signed"));
  }
  const std::string& expected = signed_digest->get_ref<const std::string&>();

  // The bytes that matched are the bytes written.
  auto bytes = ports::read_file(source);
  if (!bytes) return err(bytes.error().text());
  if (sha256_hex(*bytes) != expected) return err(std::string("SDK library does not match its signature"));

  auto current = ports::read_file(target);
  if (!current) return err(current.error().text());
  if (sha256_hex(*current) == expected) return false;

  // The game's own copy is set aside once; later replacements leave that backup alone. Only a
  // regular file there is a backup: anything else (a folder, a FIFO, a link) is cleared away, or
  // the game's own library would be overwritten with no copy kept.
  const fs::path backup = game_dir / (library + ".game");
  bool backup_made = false;
  std::error_code ec;
  const auto backup_status = fs::symlink_status(backup, ec);
  if (!fs::is_regular_file(backup_status)) {
    if (fs::exists(backup_status)) {
      fs::remove_all(backup, ec);
      if (ec) return err(Error::io(ec).text());
    }
    if (auto moved = rename_path(target, backup); !moved) return err(moved.error().text());
    backup_made = true;
  }

  const fs::path fresh = game_dir / ("." + library + ".new");
  auto placed = write_new_library(fresh, *bytes);
  if (placed) placed = rename_path(fresh, target);
  if (!placed) {
    (void)ports::remove_file(fresh);
    // Without this the game would be left with no library at all.
    if (backup_made) (void)rename_path(backup, target);
    return err(placed.error().text());
  }
  return true;
}

LaunchSdk prepare_sdk_for_launch(const fs::path& root, const fs::path& executable, std::string_view platform_key,
                                 const ticket::UnixClock& clock) {
  // A sync may not swap versions while this reads the runtime it found.
  std::shared_lock disk(runtime_disk_lock());
  LaunchSdk out;
  out.runtime_dir = current_runtime_dir_in(root);
  if (!out.runtime_dir) return out;
  out.hold = hold_runtime_version(*out.runtime_dir);
  auto placed = install_sdk_into_game(*out.runtime_dir, executable, platform_key, clock);
  if (!placed) out.warning = "native SDK library not updated: " + placed.error().text();
  return out;
}

}  // namespace pelmoran::sdk_runtime
