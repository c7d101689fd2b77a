#pragma once
// Reading the install state file into a recorded table: every text a view into the record's own
// text, so that the record of a large build is read without an allocation per file. The reading
// rules are those of load_state, which is built on this.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_identity.h"
#include "core/install_state.h"

namespace pelmoran::core {

// An install state held as views into its record's text, files as a table (see RecordedFile).
struct RecordedState : BuildIdentity {
  std::vector<RecordedFile> files;  // sorted by path (UTF-8 byte order), one entry a path
  bool complete = false;

  // What the views point into, where moving the record cannot shift it.
  std::unique_ptr<std::string> text = std::make_unique<std::string>();
  std::deque<std::string> unescaped;  // texts that were written with an escape
};

// The whole of ".pelmoran/state.json" below the game folder into `buffer`: false when it is
// missing, unreadable, not a regular file (a link in the way, a FIFO, a device) or larger than
// kStateFileLimit. Never waits on what stands there.
bool read_state_text(const std::filesystem::path& game_dir, std::string& buffer);

// The record in `bytes` by the reading rules; its views point into `bytes`, which the caller
// keeps, or into `state.unescaped`. False when the text is no valid record.
bool parse_recorded_state(std::string_view bytes, RecordedState& state);

// read_state_text, then parse_recorded_state over the record's own text.
std::optional<RecordedState> load_recorded_state(const std::filesystem::path& game_dir);

// Sorts a table by path; of a path given more than once the later entry stays.
void sort_recorded_files(std::vector<RecordedFile>& files);

// The entry of `path` in a sorted table, or null. `hint`, the place where the path is likely to
// stand (a build lists its files in the record's order more often than not), is looked at first.
const RecordedFile* find_recorded(std::span<const RecordedFile> files, std::string_view path,
                                  std::size_t hint = SIZE_MAX);

}  // namespace pelmoran::core
