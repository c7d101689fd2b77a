/*
 * Keeps a linear-probing hash table of entry numbers that is sized once and never grows. slot_of
 * hashes a text, starts at its low bits, and walks until it reaches an empty slot or a slot with
 * the same tag and text; add and find both rest on it.
 */
#include "core/entry_index.h"

#include <bit>
#include <functional>

#include "core/large_buffer.h"

namespace pelmoran::core {

EntryIndex::EntryIndex(std::span<const FileEntry> files, Field field) : files_(files), field_(field) {
  // At most half full, so that a probe ends soon.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * files.size(), 16));
  slots_.reserve(size);
  prepare_for_writing(slots_.data(), size * sizeof(Slot));
  slots_.assign(size, Slot{});
  // The size is a power of two, so hash & mask picks a slot: with 16 slots the mask is 15.
  mask_ = size - 1;
}

std::pair<std::size_t, std::uint32_t> EntryIndex::slot_of(std::string_view text) const {
  const std::uint64_t hash = std::hash<std::string_view>{}(text);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t slot = hash & mask_;
  // Tags are compared before texts, which skips most string comparisons; an empty slot ends the
  // walk.
  while (slots_[slot].entry != 0 &&
         (slots_[slot].tag != tag || std::string_view(files_[slots_[slot].entry - 1].*field_) != text)) {
    slot = (slot + 1) & mask_;
  }
  return {slot, tag};
}

const FileEntry* EntryIndex::add(std::size_t i) {
  const auto [slot, tag] = slot_of(files_[i].*field_);
  if (slots_[slot].entry != 0) return &files_[slots_[slot].entry - 1];
  // The entry is stored as i + 1, which keeps 0 free to mean an empty slot.
  slots_[slot] = Slot{static_cast<std::uint32_t>(i + 1), tag};
  return nullptr;
}

const FileEntry* EntryIndex::find(std::string_view text) const {
  const std::size_t slot = slot_of(text).first;
  return slots_[slot].entry != 0 ? &files_[slots_[slot].entry - 1] : nullptr;
}

}  // namespace pelmoran::core
