// The end of a run: files that left the build, the staging folder, and the new record.
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/install_run.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// On a file system that ignores case, an old path may name a file of the new build.
class CaseFoldedBuild {
 public:
  CaseFoldedBuild(const InstallRun& run) : run_(run) {}

  bool holds(const std::filesystem::path& joined, std::string_view path) {
    if (by_lower_.empty()) {
      for (const auto& entry : run_.manifest.files) by_lower_.emplace(ascii_lower(entry.path), entry.path);
    }
    const auto [first, last] = by_lower_.equal_range(ascii_lower(path));
    for (auto it = first; it != last; ++it) {
      if (auto other = safe_join(run_.game_dir, it->second); other && same_file(joined, *other)) return true;
    }
    return false;
  }

 private:
  const InstallRun& run_;
  std::unordered_multimap<std::string, std::string_view> by_lower_;
};

}  // namespace

void remove_departed_stage(InstallRun& run) {
  if (!run.previous_files.empty()) {
    std::unordered_set<std::string_view> current;
    current.reserve(run.manifest.files.size());
    for (const auto& entry : run.manifest.files) current.insert(entry.path);
    CaseFoldedBuild build(run);
    for (const auto& [path, file] : run.previous_files) {
      if (current.contains(path)) continue;
      const auto joined = safe_join(run.game_dir, path);
      if (!joined || build.holds(*joined, path)) continue;
      if (::unlink(joined->c_str()) == 0) {
        ++run.report.removed_files;
        prune_empty_dirs(run.game_dir, *joined);
      }
    }
  }
  run.previous_files.clear();  // not needed any more; the save builds a large text

  // The staging folder; any failure is left alone.
  std::error_code ignored;
  std::filesystem::remove_all(state_dir(run.game_dir) / "tmp", ignored);
}

Stage save_stage(InstallRun& run) {
  if (!safe_join(run.game_dir, run.manifest.executable)) return err(InstallError::bad_path(run.manifest.executable));
  InstallState state;
  static_cast<BuildIdentity&>(state) = run.manifest;
  state.files = std::move(run.new_files);
  state.complete = true;
  if (auto saved = save_state(state, run.game_dir, run.state_text); !saved) {
    return err(InstallError::disk(saved.error()));
  }
  return {};
}

}  // namespace pelmoran::core
