#include "core/manifest_rules.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/path_conflicts.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

// The engine keeps its record and downloads there; a file of the build never goes in it.
bool in_engine_folder(std::string_view path) {
  return path == kEngineFolder || (path.starts_with(kEngineFolder) && path[kEngineFolder.size()] == '/');
}

const FileEntry* digest_with_two_sizes(std::span<const FileEntry> files) {
  std::unordered_map<std::string_view, std::uint64_t> sizes;
  sizes.reserve(files.size());
  for (const FileEntry& entry : files) {
    const auto [it, fresh] = sizes.try_emplace(entry.sha256, entry.size);
    if (!fresh && it->second != entry.size) return &entry;
  }
  return nullptr;
}

const FileEntry* inside_a_listed_file(std::span<const FileEntry> files) {
  std::unordered_set<std::string_view> paths;
  paths.reserve(files.size());
  for (const FileEntry& entry : files) paths.insert(entry.path);
  for (const FileEntry& entry : files) {
    const std::string_view path = entry.path;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (paths.contains(path.substr(0, slash))) return &entry;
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
  if (const FileEntry* twice = path_with_two_contents(files)) return err(InstallError::bad_path(twice->path));
  if (const FileEntry* twice = digest_with_two_sizes(files)) return err(InstallError::bad_digest(twice->path));
  if (const FileEntry* inside = inside_a_listed_file(files)) return err(InstallError::bad_path(inside->path));
  return {};
}

}  // namespace pelmoran::core
