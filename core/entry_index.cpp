#include "core/entry_index.h"

#include <bit>
#include <functional>

namespace pelmoran::core {

EntryIndex::EntryIndex(std::span<const FileEntry> files, Field field) : files_(files), field_(field) {
  // At most half full, so that a probe ends soon.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * files.size(), 16));
  slots_.assign(size, 0);
  mask_ = size - 1;
}

std::size_t EntryIndex::slot_of(std::string_view text) const {
  std::size_t slot = std::hash<std::string_view>{}(text) & mask_;
  while (slots_[slot] != 0 && std::string_view(files_[slots_[slot] - 1].*field_) != text) slot = (slot + 1) & mask_;
  return slot;
}

const FileEntry* EntryIndex::add(std::size_t i) {
  const std::size_t slot = slot_of(files_[i].*field_);
  if (slots_[slot] != 0) return &files_[slots_[slot] - 1];
  slots_[slot] = static_cast<std::uint32_t>(i + 1);
  return nullptr;
}

const FileEntry* EntryIndex::find(std::string_view text) const {
  const std::size_t slot = slot_of(text);
  return slots_[slot] != 0 ? &files_[slots_[slot] - 1] : nullptr;
}

}  // namespace pelmoran::core
