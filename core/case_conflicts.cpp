#include "core/case_conflicts.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/beneath.h"
#include "core/large_buffer.h"
#include "core/paths.h"

namespace pelmoran::core {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII, and no name ends in a dot or a space: only letter case can merge such a path with another.
bool folds_by_case_alone(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if ((c == '.' || c == ' ') && (i + 1 == path.size() || path[i + 1] == '/')) return false;
  }
  return true;
}

// Keys are paths as they are when only their case folds, else folded: compared and hashed with
// ASCII letters in one case, which folds the rest. Most builds need no copy of their paths.
std::uint64_t folded_hash(std::string_view key) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(ascii_lower(c))) * 0x100000001b3ull;
  return hash;
}

bool folded_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

class FoldedPaths {
 public:
  explicit FoldedPaths(std::span<const FileEntry> files) : files_(files) {
    keys_.reserve(files.size());
    prepare_for_writing(keys_.data(), files.size() * sizeof(keys_[0]));
    keys_.resize(files.size());
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * files.size(), 16));
    slots_.reserve(size);
    prepare_for_writing(slots_.data(), size * sizeof(slots_[0]));
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& path = files[i].path;
      keys_[i] =
          folds_by_case_alone(path) ? std::string_view(path) : std::string_view(folded_.emplace_back(fold_path(path)));
    }
  }

  const std::string_view& key(std::size_t i) const { return keys_[i]; }

  // Adds entry `i` unless an entry with the same folded key is there: then that entry's number.
  std::size_t add(std::size_t i) {
    std::uint32_t& slot = slots_[slot_of(keys_[i])];
    if (slot != 0) return slot - 1;
    slot = static_cast<std::uint32_t>(i + 1);
    return i;
  }

  bool contains(std::string_view key) const { return slots_[slot_of(key)] != 0; }

 private:
  std::size_t slot_of(std::string_view key) const {
    std::size_t slot = folded_hash(key) & mask_;
    while (slots_[slot] != 0 && !folded_equal(keys_[slots_[slot] - 1], key)) slot = (slot + 1) & mask_;
    return slot;
  }

  std::span<const FileEntry> files_;
  std::vector<std::string_view> keys_;
  std::deque<std::string> folded_;    // keys of the other paths; a deque never moves them
  std::vector<std::uint32_t> slots_;  // entry number + 1; 0 for an empty slot (as many as a manifest has)
  std::size_t mask_ = 0;
};

}  // namespace

const FileEntry* first_case_conflict(std::span<const FileEntry> files) {
  FoldedPaths paths(files);
  std::size_t first = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t earlier = paths.add(i);
    if (earlier != i && first == files.size() && files[earlier].path != files[i].path) first = i;
  }
  // Only entries before a twin can be reported before it. The folders of an entry in the same
  // folder as the entry before it were looked up already.
  for (std::size_t i = 0; i < first; ++i) {
    const std::string_view key = paths.key(i);
    if (i > 0 && parent_of(key) == parent_of(paths.key(i - 1))) continue;
    for (auto slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      if (paths.contains(key.substr(0, slash))) return &files[i];
    }
  }
  return first < files.size() ? &files[first] : nullptr;
}

}  // namespace pelmoran::core
