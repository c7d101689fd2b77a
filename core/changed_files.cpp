#include "core/changed_files.h"

#include <sys/stat.h>

#include "core/paths.h"

namespace pelmoran::core {

std::vector<std::string> changed_files(const InstallState& state, const std::filesystem::path& game_dir) {
  std::vector<std::string> changed;
  for (const auto& [path, recorded] : state.files) {
    const auto joined = safe_join(game_dir, path);
    struct stat st;
    if (!joined || ::stat(joined->c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != recorded.size ||
        mtime_of(st) != recorded.mtime) {
      changed.push_back(path);
    }
  }
  return changed;
}

}  // namespace pelmoran::core
