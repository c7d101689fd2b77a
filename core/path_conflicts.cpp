#include "core/path_conflicts.h"

#include <string_view>
#include <unordered_map>

namespace pelmoran::core {

const FileEntry* path_with_two_contents(std::span<const FileEntry> files) {
  std::unordered_map<std::string_view, const FileEntry*> first;
  first.reserve(files.size());
  for (const FileEntry& entry : files) {
    const auto [it, fresh] = first.try_emplace(entry.path, &entry);
    if (!fresh && (it->second->sha256 != entry.sha256 || it->second->size != entry.size)) return &entry;
  }
  return nullptr;
}

}  // namespace pelmoran::core
