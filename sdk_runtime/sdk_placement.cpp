#include "sdk_runtime/sdk_placement.h"

#include <mutex>
#include <system_error>

#include "base/error.h"
#include "ports/files.h"
#include "sdk_runtime/executable_folder.h"
#include "sdk_runtime/runtime_files.h"
#include "sdk_runtime/sdk_runtime.h"

namespace pelmoran::sdk_runtime {
namespace {

namespace fs = std::filesystem;

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

}  // namespace

Result<bool> install_sdk_into_game(const fs::path& runtime_dir, const fs::path& game_dir, std::string_view executable,
                                   std::string_view platform_key, const ticket::UnixClock& clock) {
  // Everything in the game's folder is done by name in the executable's folder, held open from
  // the game folder's descriptor: a folder on the way swapped for a link leads nowhere outside.
  const auto folder = ExecutableFolder::open(game_dir, executable);
  if (!folder) return false;
  const std::string library(kSdkLibraryFile);
  const std::string backup = library + ".game";
  const std::string fresh = "." + library + ".new";
  // A placement stopped between setting the game's copy aside and putting the new library in its
  // place left the game without one: its own copy goes back first, whatever happens next.
  if (!folder->holds_anything(library) && folder->holds_file(backup)) (void)folder->rename(backup, library);
  const fs::path source = runtime_dir / "native" / library;
  if (!folder->holds_file(library) || !is_regular(source)) return false;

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

  auto current = folder->read(library);
  if (!current) return err(current.error().text());
  if (sha256_hex(*current) == expected) return false;

  // The new library is whole on the disk before the game's copy moves: however the placement
  // stops, one of the two stands at the library's name or can be put back there.
  if (auto written = folder->write_new(fresh, *bytes); !written) {
    (void)folder->remove_file(fresh);
    return err(written.error().text());
  }

  // The game's own copy is set aside once; later replacements leave that backup alone. Only a
  // regular file (or a link to one) there is a backup: anything else (a folder, a FIFO, a dangling
  // link) is cleared away, or the game's own library would be overwritten with no copy kept. A
  // link at the library's name is moved as the link itself.
  bool backup_made = false;
  if (!folder->holds_file(backup)) {
    auto moved = folder->holds_anything(backup) ? folder->remove_tree(backup) : Result<void>{};
    if (moved) moved = folder->rename(library, backup);
    if (!moved) {
      (void)folder->remove_file(fresh);
      return err(moved.error().text());
    }
    backup_made = true;
  }

  if (auto placed = folder->rename(fresh, library); !placed) {
    (void)folder->remove_file(fresh);
    // Without this the game would be left with no library at all.
    if (backup_made) (void)folder->rename(backup, library);
    return err(placed.error().text());
  }
  return true;
}

LaunchSdk prepare_sdk_for_launch(const fs::path& root, const fs::path& game_dir, std::string_view executable,
                                 std::string_view platform_key, const ticket::UnixClock& clock) {
  // A sync may not swap versions while this reads the runtime it found.
  std::shared_lock disk(runtime_disk_lock());
  LaunchSdk out;
  out.runtime_dir = current_runtime_dir_in(root);
  if (!out.runtime_dir) return out;
  out.hold = hold_runtime_version(*out.runtime_dir);
  auto placed = install_sdk_into_game(*out.runtime_dir, game_dir, executable, platform_key, clock);
  if (!placed) out.warning = "native SDK library not updated: " + placed.error().text();
  return out;
}

}  // namespace pelmoran::sdk_runtime
