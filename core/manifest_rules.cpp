#include "core/manifest_rules.h"

#include <string_view>

#include "core/entry_index.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

// The engine keeps its record and downloads there; a file of the build never goes in it.
bool in_engine_folder(std::string_view path) {
  return path == kEngineFolder || (path.starts_with(kEngineFolder) && path[kEngineFolder.size()] == '/');
}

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

const FileEntry* inside_a_listed_file(std::span<const FileEntry> files, const EntryIndex& paths) {
  for (const FileEntry& entry : files) {
    const std::string_view path = entry.path;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (paths.find(path.substr(0, slash))) return &entry;
    }
  }
  return nullptr;
}

}  // namespace

Result<void, InstallError> check_manifest_files(std::span<const FileEntry> files) {
  for (const FileEntry& entry : files) {
    if (!is_safe_path(entry.path) || in_engine_folder(entry.path)) return err(InstallError::bad_path(entry.path));
    if (!is_content_key(entry.sha256)) return err(InstallError::bad_digest(entry.path));
  }
  EntryIndex paths(files, &FileEntry::path);
  if (const FileEntry* twice = path_with_two_contents(files, paths)) return err(InstallError::bad_path(twice->path));
  if (const FileEntry* twice = digest_with_two_sizes(files)) return err(InstallError::bad_digest(twice->path));
  if (const FileEntry* inside = inside_a_listed_file(files, paths)) return err(InstallError::bad_path(inside->path));
  return {};
}

}  // namespace pelmoran::core
