#include "core/uninstall.h"

#include "core/install_state.h"
#include "core/paths.h"
#include "ports/files.h"

namespace pelmoran::core {

Result<std::uint64_t> uninstall(const std::filesystem::path& game_dir) {
  std::uint64_t removed = 0;
  if (const auto state = load_state(game_dir)) {
    for (const auto& [path, recorded] : state->files) {
      const auto joined = safe_join(game_dir, path);
      if (!joined) continue;
      // A recorded path that is now a folder is skipped, and a link is removed itself rather
      // than what it points to.
      const auto gone = ports::remove_file(*joined);
      if (!gone || !gone.value()) continue;
      prune_empty_dirs(game_dir, *joined);
      ++removed;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(state_dir(game_dir), ec);
  (void)ports::remove_empty_dir(game_dir);
  return removed;
}

}  // namespace pelmoran::core
