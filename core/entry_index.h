#pragma once
// Manifest entries found by one of their texts (the path or the sha256), for the checks that look
// at every entry of a large manifest: one flat table of entry numbers, nothing allocated per entry.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/manifest.h"

namespace pelmoran::core {

class EntryIndex {
 public:
  using Field = std::string FileEntry::*;

  // Room for every entry of `files`; the index starts empty.
  EntryIndex(std::span<const FileEntry> files, Field field);

  // Adds entry `i`, unless an earlier entry has the same text: then that entry, else null.
  const FileEntry* add(std::size_t i);

  // The entry added with this text, or null.
  const FileEntry* find(std::string_view text) const;

 private:
  struct Slot {
    std::uint32_t entry = 0;  // entry number + 1; 0 for an empty slot
    std::uint32_t tag = 0;    // more bits of the text's hash: most texts that differ never meet
  };

  // The slot that holds `text`, or the empty slot where it would go, with the text's tag.
  std::pair<std::size_t, std::uint32_t> slot_of(std::string_view text) const;

  std::span<const FileEntry> files_;
  Field field_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace pelmoran::core
