#pragma once
// The install state file: what the engine put into one game folder (".pelmoran/state.json").
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "core/build_identity.h"
#include "core/install_types.h"
#include "core/uint128.h"

namespace pelmoran::core {

struct LocalFile {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
  Uint128 mtime = 0;   // last-write time, nanoseconds since 1970 in 100 ns units (see mtime_of)

  friend bool operator==(const LocalFile&, const LocalFile&) = default;
};

struct InstallState : BuildIdentity {
  // Keyed by manifest path; std::string orders by unsigned bytes, which is UTF-8 byte order.
  std::map<std::string, LocalFile> files;
  bool complete = false;

  friend bool operator==(const InstallState&, const InstallState&) = default;
};

// One file of a record held as views into memory that its holder keeps (a record's text, a
// manifest): an install run over a large build reads and writes records without a copy per file.
struct RecordedFile {
  std::string_view path;
  std::uint64_t size = 0;
  std::string_view sha256;
  Uint128 mtime = 0;
};

// A file's last-write time as recorded: nanoseconds since 1970-01-01 UTC, a multiple of 100,
// 0 for anything earlier. Older records may hold other values; they simply never match.
Uint128 mtime_of(const struct stat& st);

// The most a record may hold. A record takes about 140 bytes a file, so this is room for some
// 1.9 million files, far above any real build; a larger file is no record and is never read.
inline constexpr std::size_t kStateFileLimit = std::size_t{256} << 20;

// Reads ".pelmoran/state.json" of the game folder. Absent when the file is missing, unreadable,
// not a regular file below the folder (a link in the way, a FIFO, a device), larger than
// kStateFileLimit or not a valid record; nothing is reported, and nothing waits.
std::optional<InstallState> load_state(const std::filesystem::path& game_dir);

// Writes the record through "state.json.tmp" (flushed to disk) renamed over "state.json". A
// folder standing at either name is removed first. Returns the first I/O error; on failure the
// previous state.json is untouched.
Result<void> save_state(const InstallState& state, const std::filesystem::path& game_dir);

// The same for a record held as a table sorted by path, one entry a path, into the engine folder
// open as `engine` (O_RDONLY | O_DIRECTORY), building the text in `buffer` (its contents are
// replaced): a caller that saves more than once keeps the memory. Every name is resolved from
// `engine`, never by path. The error is Disk, naming where it happened (".pelmoran/state.json").
Result<void, InstallError> save_state(const BuildIdentity& build, std::span<const RecordedFile> files, bool complete,
                                      int engine, std::string& buffer);

// Writes `text` to `name` in the engine folder open as `engine` through "{name}.tmp", flushed to
// disk and renamed over `name`; a folder standing at either name is removed first. The error is
// Disk, naming where it happened (".pelmoran/{name}").
Result<void, InstallError> write_engine_file(int engine, const std::string& name, std::string_view text);

// Removes the "{name}.tmp" that a write stopped before its rename left in the engine folder; a
// failure is left alone.
void remove_engine_temp(int engine, const std::string& name);

// The reading rules and the exact written form, on their own.
std::optional<InstallState> parse_state(std::string_view bytes);
void append_state_text(std::string& out, const InstallState& state);
void append_state_text(std::string& out, const BuildIdentity& build, std::span<const RecordedFile> files,
                       bool complete);

}  // namespace pelmoran::core
