#include "core/manifest_rules.h"

#include <algorithm>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include "core/case_conflicts.h"
#include "core/entry_index.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

// The first entry whose path an earlier entry already gave with another sha256 or size. The same
// entry given twice is one file and no conflict.
const FileEntry* path_with_two_contents(std::span<const FileEntry> files, EntryIndex& paths) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileEntry* first = paths.add(i);
    if (first && (first->sha256 != files[i].sha256 || first->size != files[i].size)) return &files[i];
  }
  return nullptr;
}

const FileEntry* digest_with_two_sizes(std::span<const FileEntry> files) {
  EntryIndex digests(files, &FileEntry::sha256);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileEntry* first = digests.add(i);
    if (first && first->size != files[i].size) return &files[i];
  }
  return nullptr;
}

bool inside_a_listed_file(const FileEntry& entry, const EntryIndex& paths) {
  const std::string_view path = entry.path;
  for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (paths.find(path.substr(0, slash))) return true;
  }
  return false;
}

// A path the engine could never place: it leaves the folder, goes into the engine's own folder,
// or is longer than the file system names.
bool bad_path(std::string_view path, const PathLimits& limits) {
  return !is_safe_path(path) || in_engine_folder(path) || !fits_path_limits(path, limits);
}

// The first entry that fails `test`, or null; the entries are looked at on the data-parallel pool.
template <class Test>
const FileEntry* first_failing(std::span<const FileEntry> files, Test&& test) {
  const std::size_t first = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, files.size()), files.size(),
      [&](const tbb::blocked_range<std::size_t>& range, std::size_t found) {
        for (std::size_t i = range.begin(); i < range.end() && i < found; ++i) {
          if (test(files[i])) return i;
        }
        return found;
      },
      [](std::size_t a, std::size_t b) { return std::min(a, b); });
  return first < files.size() ? &files[first] : nullptr;
}

}  // namespace

Result<void, InstallError> check_manifest_files(std::span<const FileEntry> files, const PathLimits& limits) {
  const auto bad_entry = [&limits](const FileEntry& entry) {
    return bad_path(entry.path, limits) || !is_content_key(entry.sha256);
  };
  if (const FileEntry* bad = first_failing(files, bad_entry)) {
    if (bad_path(bad->path, limits)) return err(InstallError::bad_path(bad->path));
    return err(InstallError::bad_digest(bad->path));
  }
  // Both indexes at once; their refusals are still reported in the order above.
  EntryIndex paths(files, &FileEntry::path);
  const FileEntry* path_twice = nullptr;
  const FileEntry* digest_twice = nullptr;
  tbb::parallel_invoke([&] { path_twice = path_with_two_contents(files, paths); },
                       [&] { digest_twice = digest_with_two_sizes(files); });
  if (path_twice) return err(InstallError::bad_path(path_twice->path));
  if (digest_twice) return err(InstallError::bad_digest(digest_twice->path));
  const auto inside = [&paths](const FileEntry& entry) { return inside_a_listed_file(entry, paths); };
  if (const FileEntry* bad = first_failing(files, inside)) return err(InstallError::bad_path(bad->path));
  // Where letter case is ignored, such paths would overwrite one another.
  if (const FileEntry* bad = first_case_conflict(files)) return err(InstallError::bad_path(bad->path));
  return {};
}

Result<void, InstallError> check_manifest_executable(std::string_view executable, const PathLimits& limits) {
  if (is_safe_path(executable) && bad_path(executable, limits))
    return err(InstallError::bad_path(std::string(executable)));
  return {};
}

}  // namespace pelmoran::core
